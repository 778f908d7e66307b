#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "Clock.h"
#include "EventLoop.h"
#include "commthrd.h"

namespace vl {

// Maximum, minimum and mean of a level in A/D steps. While values are collected, Mean holds the
// running sum; the mean is the truncated quotient.
struct LevelStatistics {
  std::uint32_t Max = 0;
  std::uint32_t Min = 0xFFFFFFFF;
  std::uint32_t Mean = 0;

  void Reset() { *this = {}; }
  void Add(std::uint32_t value) {
    Mean += value;
    if (value > Max) Max = value;
    if (value < Min) Min = value;
  }
  void Finish(std::uint32_t count) { Mean /= count; }
};

struct CuLevelResult {
  RequestResult ResultCode = ResultOk;
  std::uint8_t Channel = 0;  // 0 audio 1, 1 audio 2, 2 audio 3, 3 data
  std::uint32_t Samples = 0;
  LevelStatistics Level;
};

struct UnitMeasurementResult {
  RequestResult ResultCode = ResultOk;
  std::uint32_t UnitAddress = 0;
  std::array<LevelStatistics, 4> ChannelLevels{};  // the CU's level of each channel
  LevelStatistics Battery;
  LevelStatistics AudioLevel;  // the unit's own receivers
  LevelStatistics DataLevel;
  // With ResultWrongUnit: the unit whose report came instead.
  std::uint32_t ForeignReporter = 0;
};

// The operations the engine hands over to the user interface thread.
class EngineClient {
 public:
  virtual ~EngineClient() = default;
  virtual void TestTimeTick() = 0;
  virtual void AddRegisteredUnit() = 0;
  virtual void HandleCuLevelResult() = 0;
  virtual void ShowMeasuredChannel() = 0;
  virtual void HandleUnitResult() = 0;
};

// The measurement engine: a second worker thread that samples the CU's receiver levels, runs
// the four-cycle delegate unit measurement, ticks the test clock every second and polls for
// registrations every 500 ms. Every outcome is handed over to the user interface thread, and
// the engine waits until the operation there has returned.
class MeasEngine {
 public:
  enum SamplerStates : std::int32_t {
    SamplerStart = 0,
    SamplerWait = 1,
    SamplerRead = 2,
    SamplerAccumulate = 3,
    SamplerDone = 4
  };
  enum UnitStates : std::int32_t {
    UnitStart = 0,
    UnitKeyPress = 1,
    UnitAwaitReport = 2,
    UnitSelectChannel = 3,
    UnitSettle = 4,
    UnitSample = 5,
    UnitAwaitSampling = 6,
    UnitFinishCycle = 7,
    UnitDone = 8
  };
  static constexpr Tick ReportTimeout = 4000;
  static constexpr Tick SettleTime = 1000;
  static constexpr Tick SampleGap = 100;
  static constexpr std::uint32_t UnitSamples = 10;

  // Created suspended. `cuContactEstablished` belongs to the owner.
  MeasEngine(sercomm& link, HandOver& ui, EngineClient& client,
             const std::atomic<bool>& cuContactEstablished, const Clock& clock = Clock::System());
  ~MeasEngine();
  MeasEngine(const MeasEngine&) = delete;
  MeasEngine& operator=(const MeasEngine&) = delete;

  void Start();
  // Asks the loop to end. The user interface thread then serves hand-overs until Finished()
  // before it calls Join(): a plain join would deadlock with a pending hand-over.
  void Terminate();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  void Join();

  // The 100 ms timer, on the user interface thread.
  void AddTick();
  // The tick drives the test clock and the registration poll, nothing else: the owner runs its
  // timer only while either runs, so an idle program is never woken by it. `onChange` is called
  // on the user interface thread when one of them starts or ends there; the engine ends
  // auto-adding on its own thread too, which the owner sees when it looks at its next tick.
  bool TicksWanted() const {
    return testClockRunning_ || AutoAddRunning.load(std::memory_order_acquire);
  }
  void OnTicksWantedChanged(std::function<void()> onChange) { ticksChanged_ = std::move(onChange); }
  // User interface thread: a test's clock runs (a test in progress or finishing), auto-adding
  // starts or stops.
  void SetTestClockRunning(bool running);
  void SetAutoAddRunning(bool running);

  // False, and nothing changes, while a sampling runs, for a channel above 3 or for 0 samples.
  bool StartCuLevelSampling(std::uint8_t channel, std::uint32_t samples);
  // False while a unit measurement runs.
  bool StartUnitMeasurement(std::uint32_t unitAddress);
  bool UnitMeasurementRunning() const {
    return UnitState.load(std::memory_order_acquire) != UnitDone;
  }
  // The program stops at once (a signal): the sampling and the unit measurement in progress end
  // at the next pass with ResultFailed, handed over as usual. Callable from any thread.
  void CutShort();

  // Read inside the hand-overs.
  const CuLevelResult& CuLevel() const { return cuLevel_; }
  const UnitMeasurementResult& UnitResult() const { return unitResult_; }
  std::uint32_t CurrentChannel() const { return currentChannel_; }
  std::uint32_t RegisteredUnitAddress() const { return registeredUnitAddress_; }

  // How long a unit may take to report after its key press; set by the user interface thread
  // before a test starts.
  std::atomic<Tick> UnitReportTimeout{ReportTimeout};

  // Set through SetAutoAddRunning on the user interface thread; cleared by the engine on a stop
  // request.
  std::atomic<bool> AutoAddRunning{false};
  std::atomic<bool> AutoAddStopRequest{false};
  std::atomic<std::int32_t> SamplerState{SamplerDone};
  std::atomic<std::int32_t> UnitState{UnitDone};

 private:
  void Execute();
  void ConsumeTicks();
  void SamplerStep();
  void UnitStep();
  void FinishUnit(RequestResult result);
  void EndCutShort();
  // Sleeps until the next pass is due: at once when a machine has work that needs no wait, when
  // one of its waits ends, 10 ms after this pass began while a unit's report is awaited, or
  // when woken (a start, Terminate, a tick that makes a second or a registration poll due).
  void WaitForNextPass(Tick passStart);
  void Wake();
  // The pending ticks reach the next second or the next registration poll; under wakeMutex_.
  bool TicksDue() const;

  sercomm& link_;
  HandOver& ui_;
  EngineClient& client_;
  const std::atomic<bool>& cuContactEstablished_;
  const Clock& clock_;
  std::thread thread_;
  std::atomic<bool> terminate_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> cutShort_{false};
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool wakeRequested_ = false;  // guarded by wakeMutex_
  // Ticks until ConsumeTicks has work (copies of the countdowns); guarded by wakeMutex_.
  std::uint32_t secondDue_ = 1;
  std::uint32_t pollDue_ = 1;

  std::atomic<std::uint32_t> PendingTicks{0};
  // User interface thread.
  bool testClockRunning_ = false;
  std::function<void()> ticksChanged_;
  std::uint32_t SecondCountdown = 10;
  std::uint32_t PollCountdown = 5;

  // Sampler.
  std::uint8_t samplerChannel_ = 0;
  std::uint32_t samplerCount_ = 0;
  std::uint32_t samplesTaken_ = 0;
  std::array<std::uint8_t, 4> levels_{};
  Tick lastReadingTick_ = 0;
  CuLevelResult cuLevel_;

  // Unit sequence.
  std::uint32_t unitAddress_ = 0;
  std::uint32_t currentChannel_ = 0;
  std::uint8_t reportBattery_ = 0;
  std::uint8_t reportAudio_ = 0;
  std::uint8_t reportData_ = 0;
  Tick stepStartTick_ = 0;
  Tick stepTimeout_ = 0;
  bool pressUnconfirmed_ = false;  // the key press got no valid reply
  std::uint32_t pressesLeft_ = 0;  // presses still allowed in this cycle
  bool foreignReport_ = false;     // another unit's report came first
  bool reportMayBeLost_ = false;   // a report read was sent again and found nothing
  UnitMeasurementResult unitResult_;

  // Registration poll.
  std::uint32_t registeredUnitAddress_ = 0;
  std::uint8_t registeredBattery_ = 0;
  std::uint8_t registeredAudio_ = 0;
  std::uint8_t registeredData_ = 0;
};

}  // namespace vl
