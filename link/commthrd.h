#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "LinkFrame.h"
#include "SerialPort.h"

namespace vl {

// The result of every link request and of the engine's measurements.
enum RequestResult : std::int32_t {
  ResultOk = 0,
  ResultFailed = 1,
  ResultNotOpen = 2,
  ResultBusy = 3,
  ResultBadArgument = 4,
  ResultNoRemoteControl = 5,
  ResultNoAnswer = 6,
  ResultWrongUnit = 7,
};

// "ResultOk", "ResultFailed", ...
const char* RequestResultName(RequestResult result);

// Firmware versions in hundredths (213 = 2.13), read when the CU is put under remote control.
struct CuIdentity {
  std::uint16_t CuVersion = 0;
  std::uint16_t DuVersion7k = 0;
  std::uint16_t DuVersion8k = 0;   // read only from CU 3.00 on
  std::uint16_t DuVersion16k = 0;  // read only from CU 3.00 on
  std::uint32_t CuSerialNumber = 0;
  std::int32_t CuGeneration = 0;  // 0 until read, 1 below CU 2.00, else 2
};

// The CU parameter groups saved by EnterRemoteControl and written back by LeaveRemoteControl.
struct CuSettingsSnapshot {
  static constexpr std::size_t GroupCount = 11;
  std::array<std::array<std::uint8_t, 6>, GroupCount> Groups{};
  std::uint8_t RangeLowerBound = 0;
  std::uint8_t RangeUpperBound = 0;
};

// What a contact found in a CU and what this program changed there. The owner keeps it on disk
// from the moment it is read until a release wrote every change back, so that a run cut short
// (a pulled cable, a killed program) is undone at the next contact, by this program or another.
struct CuSettingsRecord {
  std::uint32_t CuSerialNumber = 0;
  std::int64_t TakenAt = 0;     // when the groups were read: seconds since 1970, UTC
  CuSettingsSnapshot Original;  // the groups as the CU held them before this program wrote any
  std::uint32_t Changed = 0;    // groups written and not yet written back, bit n = group n
  CuSettingsSnapshot Written;   // what was written into the changed groups
};

// Where the records are kept; called on the worker thread only.
class CuSettingsKeeper {
 public:
  virtual ~CuSettingsKeeper() = default;
  virtual std::optional<CuSettingsRecord> Load(std::uint32_t serial) = 0;
  // Empty when kept; otherwise why not.
  virtual std::string Save(const CuSettingsRecord& record) = 0;
  virtual void Forget(std::uint32_t serial) = 0;
};

// What the last EnterRemoteControl did with the record of an earlier run (kept on disk by this
// program or another) that had changed the CU.
struct EarlierRunSettings {
  std::int64_t TakenAt = 0;                   // 0: the CU held nothing of an earlier run
  std::vector<std::uint8_t> WrittenBack;      // read codes of the groups written back
  std::vector<std::uint8_t> ChangedByOthers;  // held something else since: left as found
  std::vector<std::uint8_t> NotWrittenBack;   // the write was not confirmed: tried at the release
};

// The one thread that touches the serial port to the CU. Other threads hand it port requests
// and CU transactions and wait until it has carried them out; one transaction runs at a time.
class sercomm {
 public:
  using PortOpener = std::function<std::unique_ptr<SerialPort>(
      const std::string& path, SerialPort::OpenError& error, std::string& message)>;

  // Created suspended: nothing runs until Start().
  explicit sercomm(const Clock& clock = Clock::System(), PortOpener opener = OpenSerialPort);
  ~sercomm();
  sercomm(const sercomm&) = delete;
  sercomm& operator=(const sercomm&) = delete;

  void Start();
  // Asks the loop to end after its current pass; WaitFor() joins it.
  void Terminate();
  void WaitFor();

  // 1 when the worker is not running; Open: 2 when the port cannot be opened or configured.
  std::int32_t SetPortOpen(bool open);
  bool PortRunning() const { return portRunning_.load(std::memory_order_acquire); }
  // Why the last open failed, for the user: the device and the reason.
  const std::string& OpenErrorText() const { return openError_; }
  // The device the next open uses: PortDevice, else the one of PortNumber.
  std::string DevicePath() const;

  // Used by the next open; set while the port is closed. A non-empty PortDevice wins.
  std::int32_t PortNumber = 1;
  std::string PortDevice;
  // Milliseconds a frame waits for its reply; 0 waits without limit.
  std::atomic<std::uint32_t> ReplyTimeout{4000};
  // How many more times a request that is safe to repeat is sent when its reply is lost or
  // damaged (0..3). 0 keeps the wire exactly one frame per request.
  std::atomic<std::uint32_t> LinkRetries{0};
  static constexpr std::uint32_t MaxLinkRetries = 3;
  static constexpr std::uint32_t DefaultLinkRetries = 2;  // the programs' setting when unset
  // A saved LinkRetries value as the programs take it: the default when missing or out of range.
  static constexpr std::uint32_t RetriesFromSetting(std::optional<int> saved) {
    return saved && *saved >= 0 && *saved <= static_cast<int>(MaxLinkRetries)
               ? static_cast<std::uint32_t>(*saved)
               : DefaultLinkRetries;
  }
  // Told on the thread that set it, with true once one of that thread's requests has waited
  // `SlowRequestAfter` ms for the worker and with false when that request ends; a user interface
  // blocked by the link says so with it. Set before Start(); other threads' requests never call
  // it.
  static constexpr Tick SlowRequestAfter = 250;
  void SetSlowRequestWatcher(std::function<void(bool waiting)> watcher);

  // Frames sent again so far, over the link's life.
  std::uint32_t ResendCount() const { return resends_.load(std::memory_order_relaxed); }
  // Reply time-outs in a row, retries included, after which the CU counts as lost.
  static constexpr std::uint32_t LostAfterTimeouts = 3;
  // The CU stopped answering, or the line hung up: the worker has closed the port, and every
  // request fails at once until the next open.
  bool CuLost() const { return cuLost_.load(std::memory_order_acquire); }

  // Async-signal-safe. Ends the request in progress at once with ResultFailed (a release marks
  // the groups it did not write); later requests go ahead.
  void CutShort();
  // Async-signal-safe. As CutShort, and every request then fails at once until the next open:
  // the program is leaving without waiting for the CU.
  void GiveUp();

  // Where the CU's settings are kept between runs; none keeps them in this process only. Set
  // while the worker is not started or the port is closed.
  void SetSettingsKeeper(CuSettingsKeeper* keeper) { keeper_ = keeper; }
  // Why the settings could not be kept the last time; empty when they were.
  const std::string& KeepError() const { return keepError_; }

  RequestResult EnterRemoteControl();
  RequestResult LeaveRemoteControl();
  RequestResult SetRangeParameter(std::uint8_t low, std::uint8_t high);
  RequestResult SendKeyPress(std::uint32_t unitAddress, std::uint8_t key);
  RequestResult SelectUnitChannel(std::uint32_t unitAddress, std::uint8_t channel);
  RequestResult AcknowledgeUnit(std::uint32_t unitAddress);
  RequestResult SetUnitMode(std::uint32_t unitAddress, std::uint8_t mode);
  RequestResult ReadReceiverLevels(std::array<std::uint8_t, 4>& levels);
  RequestResult ReadUnitReport(std::uint32_t& unitAddress, std::uint8_t& battery,
                               std::uint8_t& audioLevel, std::uint8_t& dataLevel);
  RequestResult ReadWordPair(std::uint32_t& first, std::uint32_t& second);
  RequestResult SetMuteLevel(std::uint32_t channel, std::uint8_t level);
  RequestResult ReadMuteLevels(std::array<std::uint8_t, 4>& levels);

  // Written by the worker during EnterRemoteControl/LeaveRemoteControl; read after they return.
  const CuIdentity& Identity() const { return identity_; }
  const CuSettingsSnapshot& Snapshot() const { return snapshot_; }
  bool RemoteControlActive() const { return remoteControlActive_.load(std::memory_order_acquire); }
  // The read codes of the parameter groups the last LeaveRemoteControl could not write back.
  std::vector<std::uint8_t> UnrestoredGroups() const;
  // The read codes of the groups this program changed and has not written back yet; they are
  // written back at the next contact.
  std::vector<std::uint8_t> ChangedGroups() const;
  // The command of the request whose reply was missing or wrong when EnterRemoteControl last
  // failed (0x28 remote control, 0x05 the identity, else a group's read code).
  std::uint8_t EnterFailedAt() const { return enterFailedAt_; }
  const EarlierRunSettings& EarlierRun() const { return earlierRun_; }

 private:
  enum Kind : std::int32_t {
    Idle = 0,
    Claimed,  // a caller has won the worker and is storing its request
    EnterRemote,
    LeaveRemote,
    SingleStep,
  };
  enum PortRequestWord : std::uint16_t { NoRequest = 0, OpenRequested, CloseRequested, Handled };

  // One request as its caller hands it to the worker; lives on the caller's stack.
  struct Transaction {
    std::uint32_t Address = 0;
    std::array<std::uint8_t, 4> Payload{};
    std::uint8_t Count = 0;
    std::uint8_t ReplyCode = 0x02;
    bool Repeatable = true;         // false: a second frame would act twice (a key press)
    std::int32_t WritesGroup = -1;  // the parameter group the frame writes, kept before it leaves
    LinkFrame Reply;                // the frame received last, written when the transaction ran
    RequestResult Result = ResultFailed;
  };

  RequestResult Ready(bool needsRemoteControl) const;
  RequestResult Run(Kind kind, Transaction& t);
  RequestResult Single(std::uint32_t address, std::initializer_list<std::uint8_t> payload,
                       std::uint8_t replyCode, LinkFrame* reply = nullptr, bool repeatable = true,
                       std::int32_t writesGroup = -1);
  void WaitForPortRequestHandled();

  // Worker thread.
  void Execute();
  // Ticks the worker may sleep after the pass that began at `passStart`, until its next deadline
  // of its own; received bytes and everything callers publish wake it earlier.
  Tick NextPassIn(Tick passStart) const;
  void HandlePortRequest();
  void Transmit();
  void Receive(bool lineError);
  // The line hung up or the CU stopped answering: the transaction in progress ends, the port
  // is closed.
  void LoseCu();
  void CutTransaction();
  void AdvanceTransaction();
  bool TakeFrame(LinkFrame& frame, std::uint32_t wanted);
  bool SendAndAwait(std::uint32_t address, std::span<const std::uint8_t> payload,
                    bool repeatable = true);
  void OfferFrame();
  void Resend();
  void AwaitReply();
  bool ReplyIsRight(std::uint8_t code) const;
  void StepSingle();
  void StepEnter();
  void StepLeave();
  // Judges the reply to a group read of EnterRemoteControl against what this program changed.
  void TakeGroup(std::size_t group);
  // The write of group `group`'s snapshot; its payload length.
  std::size_t GroupWrite(std::size_t group, std::array<std::uint8_t, 4>& payload) const;
  void MarkUnwrittenFrom(std::int32_t group);
  // Saves the record, or forgets it after a release that left nothing changed.
  void KeepSettings(bool released);
  std::uint32_t ReadGroups() const;  // the groups the CU's generation has
  std::vector<std::uint8_t> CodesOf(std::uint32_t groups) const;
  void Finish(RequestResult result);

  const Clock& clock_;
  PortOpener opener_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminate_{false};
  WakeSignal wake_;

  // Port hand-over: the caller opens and then writes PortRequest; the worker takes over, sets
  // PortRunning and then writes Handled; the caller closes the handle after Handled.
  std::unique_ptr<SerialPort> port_;
  std::atomic<std::uint16_t> portRequest_{NoRequest};
  std::atomic<bool> portRunning_{false};
  std::string openError_;

  // Transaction hand-over: results and outputs are stored before CommandState returns to Idle.
  std::atomic<std::int32_t> commandState_{Idle};
  Transaction* current_ = nullptr;
  bool frameDue_ = false;
  std::int32_t step_ = 0;
  bool stepSent_ = false;
  std::mutex idleMutex_;
  std::condition_variable idleChanged_;
  bool exited_ = false;  // guarded by idleMutex_

  // Worker-only link state.
  TxRing txRing_;
  bool lastWriteShort_ = false;
  FrameParser parser_;
  RxQueue rxQueue_;
  bool awaitingReply_ = false;
  bool replyTimedOut_ = false;
  Tick requestStartTick_ = 0;
  LinkFrame lastReply_;
  // The frame awaiting its reply, kept for a resend; sendPending_ while the ring refuses it.
  std::array<std::uint8_t, MaxFrameLength> outFrame_{};
  std::size_t outLength_ = 0;
  bool sendPending_ = false;
  std::uint32_t attemptsLeft_ = 0;
  std::uint32_t rejectedAtSend_ = 0;
  bool heardSinceOpen_ = false;  // a CU that sent nothing since the open is not asked twice
  std::uint32_t silentTimeouts_ = 0;
  std::atomic<bool> cuLost_{false};
  std::atomic<std::uint32_t> resends_{0};
  std::atomic<bool> cutShort_{false};
  std::atomic<bool> givenUp_{false};

  std::function<void(bool)> slowRequestWatcher_;
  std::thread::id watchedThread_;

  std::atomic<bool> remoteControlActive_{false};
  CuIdentity identity_;
  // The groups as the CU held them before this program changed any. A changed group keeps
  // its original until it is written back, so a second contact never snapshots what the first
  // one changed; the others are read again at every contact.
  CuSettingsSnapshot snapshot_;
  CuSettingsSnapshot written_;
  std::uint32_t changed_ = 0;
  std::uint32_t readAtContact_ = 0;   // groups read by this contact: the ones a release writes
  std::uint32_t restore_ = 0;         // changed groups found unchanged since: written back now
  std::uint32_t snapshotSerial_ = 0;  // the CU the changed groups belong to
  std::int64_t takenAt_ = 0;
  std::uint32_t unrestored_ = 0;  // groups the last release could not write back
  std::uint8_t enterFailedAt_ = 0;
  EarlierRunSettings earlierRun_;
  CuSettingsKeeper* keeper_ = nullptr;
  std::string keepError_;
};

}  // namespace vl
