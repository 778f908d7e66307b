#include "commthrd.h"

#include <algorithm>
#include <chrono>

namespace vl {

namespace {

// Ms between passes while bytes wait for the driver or a frame for room in the ring.
constexpr Tick LoopPeriod = 10;
// Only a bound: received bytes, a request, a hand-over and Terminate wake the worker at once, and
// every change a waiting caller looks for is announced to it.
constexpr Tick LongestSleep = 1000;

// The parameter groups in the order EnterRemoteControl reads them (after the enter and identity
// steps) and LeaveRemoteControl writes them back.
struct ParameterGroup {
  std::uint8_t ReadCode;
  std::uint8_t ReadCodeFrom206;  // the group changed its codes with CU firmware 2.06
  std::uint8_t Size;
  std::uint8_t WriteCode;
  std::uint8_t WriteCodeFrom206;
  std::array<std::int8_t, 3> WriteBytes;  // snapshot bytes written back, -1 ends the list
  bool TrailingOne;                       // the write ends with 01
  bool GenerationOneOnly;
};

constexpr std::array<ParameterGroup, CuSettingsSnapshot::GroupCount> Groups{{
    {0x16, 0x16, 6, 0x17, 0x17, {0, 3, -1}, false, false},
    {0x18, 0x18, 3, 0x19, 0x19, {0, -1, -1}, false, false},
    {0x1A, 0x1A, 5, 0x1B, 0x1B, {0, 1, 2}, false, true},
    {0x1C, 0x1C, 3, 0x1D, 0x1D, {0, -1, -1}, false, false},
    {0x1E, 0x4D, 3, 0x1F, 0x4E, {0, -1, -1}, false, false},
    {0x20, 0x20, 3, 0x21, 0x21, {0, -1, -1}, false, false},
    {0x22, 0x22, 3, 0x23, 0x23, {0, -1, -1}, false, false},
    {0x2B, 0x2B, 4, 0x0B, 0x0B, {0, 1, -1}, true, false},
    {0x2C, 0x2C, 4, 0x0C, 0x0C, {0, 1, -1}, true, false},
    {0x2D, 0x2D, 3, 0x0E, 0x0E, {0, -1, -1}, true, false},
    {0x32, 0x32, 1, 0x33, 0x33, {0, -1, -1}, false, false},
}};
constexpr std::size_t RangeGroup = 7;

// Steps of EnterRemoteControl: 0 enter, 1 identity, then the groups; LeaveRemoteControl: the
// groups, then the leave step.
constexpr std::int32_t EnterGroupStep = 2;
constexpr std::int32_t EnterStepCount = EnterGroupStep + static_cast<std::int32_t>(Groups.size());
constexpr std::int32_t LeaveStep = static_cast<std::int32_t>(Groups.size());

bool GroupApplies(const ParameterGroup& g, std::int32_t generation) {
  return !g.GenerationOneOnly || generation == 1;
}

std::uint16_t Word(const LinkFrame& f, std::size_t at) {
  return static_cast<std::uint16_t>(f.Data[at] << 8 | f.Data[at + 1]);
}

// Whether two readings of a group agree in the bytes its write sets (the others are the CU's).
bool SameSetting(const ParameterGroup& g, std::span<const std::uint8_t> a,
                 std::span<const std::uint8_t> b) {
  for (std::int8_t at : g.WriteBytes)
    if (at >= 0 && a[static_cast<std::size_t>(at)] != b[static_cast<std::size_t>(at)]) return false;
  return true;
}

std::int64_t SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

const char* RequestResultName(RequestResult result) {
  static constexpr std::array<const char*, 8> names{
      "ResultOk",          "ResultFailed",          "ResultNotOpen",  "ResultBusy",
      "ResultBadArgument", "ResultNoRemoteControl", "ResultNoAnswer", "ResultWrongUnit"};
  const auto i = static_cast<std::size_t>(result);
  return i < names.size() ? names[i] : "ResultUnknown";
}

sercomm::sercomm(const Clock& clock, PortOpener opener)
    : clock_(clock), opener_(std::move(opener)) {}

sercomm::~sercomm() {
  Terminate();
  WaitFor();
}

void sercomm::Start() {
  if (started_.exchange(true, std::memory_order_acq_rel)) return;
  thread_ = std::thread([this] { Execute(); });
}

void sercomm::Terminate() {
  terminate_.store(true, std::memory_order_release);
  wake_.Notify();
}

void sercomm::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

// ---------------------------------------------------------------------------------------------
// Port hand-over (calling thread)

void sercomm::WaitForPortRequestHandled() {
  std::unique_lock lock(idleMutex_);
  while (portRequest_.load(std::memory_order_acquire) != Handled && !exited_)
    clock_.WaitFor(idleChanged_, lock, LongestSleep, [this] {
      return portRequest_.load(std::memory_order_acquire) == Handled || exited_;
    });
}

std::int32_t sercomm::SetPortOpen(bool open) {
  if (!started_.load(std::memory_order_acquire)) return 1;
  bool workerGone;
  {
    std::lock_guard lock(idleMutex_);
    workerGone = exited_;
  }
  if (open) {
    if (portRunning_.load(std::memory_order_acquire)) return 0;
    if (workerGone) return 1;
    const std::string path = DevicePath();
    SerialPort::OpenError error = SerialPort::OpenError::None;
    openError_.clear();
    port_ = opener_(path, error, openError_);
    if (!port_) return 2;
    portRequest_.store(OpenRequested, std::memory_order_release);
    wake_.Notify();
    WaitForPortRequestHandled();
    portRequest_.store(NoRequest, std::memory_order_release);
    if (!portRunning_.load(std::memory_order_acquire)) {  // the worker ended before taking it
      port_.reset();
      return 1;
    }
    return 0;
  }
  if (!portRunning_.load(std::memory_order_acquire)) return 0;
  if (workerGone) {  // nobody is left to hand the port back
    portRunning_.store(false, std::memory_order_release);
    port_.reset();
    return 0;
  }
  portRequest_.store(CloseRequested, std::memory_order_release);
  wake_.Notify();
  WaitForPortRequestHandled();
  port_.reset();
  portRequest_.store(NoRequest, std::memory_order_release);
  return 0;
}

std::string sercomm::DevicePath() const {
  return PortDevice.empty() ? DeviceForPortNumber(PortNumber) : PortDevice;
}

// ---------------------------------------------------------------------------------------------
// Requests (calling thread)

RequestResult sercomm::Run(Kind kind, Transaction& t) {
  std::int32_t expected = Idle;
  if (!commandState_.compare_exchange_strong(expected, Claimed, std::memory_order_acq_rel))
    return ResultBusy;
  current_ = &t;
  frameDue_ = true;
  step_ = 0;
  stepSent_ = false;
  commandState_.store(kind, std::memory_order_release);
  wake_.Notify();

  const bool watched = slowRequestWatcher_ && std::this_thread::get_id() == watchedThread_;
  const Tick published = clock_.Now();
  bool slow = false;
  std::unique_lock lock(idleMutex_);
  while (commandState_.load(std::memory_order_acquire) != Idle) {
    if (exited_) {
      // Published after the worker's last look: nobody else can end it now.
      t.Result = ResultNotOpen;
      commandState_.store(Idle, std::memory_order_release);
      break;
    }
    Tick sleep = LongestSleep;
    if (watched && !slow) {
      const Tick left = TicksLeft(published, SlowRequestAfter, clock_.Now());
      if (left == 0) {
        slow = true;
        // Without the lock: the watcher may take its time, and the worker needs the lock.
        lock.unlock();
        slowRequestWatcher_(true);
        lock.lock();
        continue;
      }
      sleep = std::min(sleep, left);
    }
    clock_.WaitFor(idleChanged_, lock, sleep, [this] {
      return commandState_.load(std::memory_order_acquire) == Idle || exited_;
    });
  }
  lock.unlock();
  if (slow) slowRequestWatcher_(false);
  return t.Result;
}

void sercomm::SetSlowRequestWatcher(std::function<void(bool waiting)> watcher) {
  slowRequestWatcher_ = std::move(watcher);
  watchedThread_ = std::this_thread::get_id();
}

RequestResult sercomm::Single(std::uint32_t address, std::initializer_list<std::uint8_t> payload,
                              std::uint8_t replyCode, LinkFrame* reply, bool repeatable,
                              std::int32_t writesGroup) {
  Transaction t;
  t.WritesGroup = writesGroup;
  t.Address = address & 0xFFFFFF;
  std::copy(payload.begin(), payload.end(), t.Payload.begin());
  t.Count = static_cast<std::uint8_t>(payload.size());
  t.ReplyCode = replyCode;
  t.Repeatable = repeatable;
  const RequestResult r = Run(SingleStep, t);
  if (reply && (r == ResultOk || r == ResultFailed)) *reply = t.Reply;
  return r;
}

RequestResult sercomm::Ready(bool needsRemoteControl) const {
  if (!started_.load(std::memory_order_acquire)) return ResultNotOpen;
  // A lost CU is not asked again frame by frame: a release or a test ends at once.
  if (CuLost() || givenUp_.load(std::memory_order_acquire)) return ResultFailed;
  if (!PortRunning()) return ResultNotOpen;
  if (commandState_.load(std::memory_order_acquire) != Idle) return ResultBusy;
  if (needsRemoteControl && !RemoteControlActive()) return ResultNoRemoteControl;
  return ResultOk;
}

RequestResult sercomm::EnterRemoteControl() {
  if (const RequestResult r = Ready(false); r != ResultOk) return r;
  Transaction t;
  return Run(EnterRemote, t);
}

RequestResult sercomm::LeaveRemoteControl() {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  Transaction t;
  return Run(LeaveRemote, t);
}

RequestResult sercomm::SetRangeParameter(std::uint8_t low, std::uint8_t high) {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  if (low < snapshot_.RangeLowerBound || low > high || high > snapshot_.RangeUpperBound)
    return ResultBadArgument;
  return Single(0, {0x0B, low, high, 0x01}, 0x02, nullptr, true,
                static_cast<std::int32_t>(RangeGroup));
}

RequestResult sercomm::SendKeyPress(std::uint32_t unitAddress, std::uint8_t key) {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  if (key > 1) return ResultBadArgument;
  // A second press makes a second report; whoever presses decides whether to press again.
  return Single(unitAddress, {0x49, key}, 0x02, nullptr, false);
}

RequestResult sercomm::SelectUnitChannel(std::uint32_t unitAddress, std::uint8_t channel) {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  if (channel < 1 || channel > 4) return ResultBadArgument;
  return Single(unitAddress, {0x08, channel, 0x01}, 0x02);
}

RequestResult sercomm::AcknowledgeUnit(std::uint32_t unitAddress) {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  return Single(unitAddress, {0x09}, 0x02);
}

RequestResult sercomm::SetUnitMode(std::uint32_t unitAddress, std::uint8_t mode) {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  if (mode > 3) return ResultBadArgument;
  return Single(unitAddress, {0x01, mode, 0x01}, 0x02);
}

RequestResult sercomm::ReadReceiverLevels(std::array<std::uint8_t, 4>& levels) {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  LinkFrame reply;
  const RequestResult r = Single(0, {0x27}, 0x27, &reply);
  if (r == ResultOk || r == ResultFailed)
    std::copy_n(reply.Data.begin() + 3, levels.size(), levels.begin());
  return r;
}

RequestResult sercomm::ReadUnitReport(std::uint32_t& unitAddress, std::uint8_t& battery,
                                      std::uint8_t& audioLevel, std::uint8_t& dataLevel) {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  LinkFrame reply;
  const RequestResult r = Single(0, {0x29}, 0x29, &reply);
  if (r == ResultOk || r == ResultFailed) {
    unitAddress = reply.Address;
    battery = reply.Data[1];
    audioLevel = reply.Data[2];
    dataLevel = reply.Data[3];
  }
  return r;
}

RequestResult sercomm::ReadWordPair(std::uint32_t& first, std::uint32_t& second) {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  LinkFrame reply;
  const RequestResult r = Single(0, {0x2A}, 0x02, &reply);
  if (r == ResultOk || r == ResultFailed) {
    first = Word(reply, 0);
    second = Word(reply, 2);
  }
  return r;
}

RequestResult sercomm::SetMuteLevel(std::uint32_t channel, std::uint8_t level) {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  return Single(0, {0x47, static_cast<std::uint8_t>(channel), level}, 0x02);
}

std::vector<std::uint8_t> sercomm::CodesOf(std::uint32_t groups) const {
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 0; i < Groups.size(); ++i)
    if (groups & (1u << i))
      codes.push_back(identity_.CuVersion < 206 ? Groups[i].ReadCode : Groups[i].ReadCodeFrom206);
  return codes;
}

std::vector<std::uint8_t> sercomm::UnrestoredGroups() const {
  return CodesOf(unrestored_);
}

std::vector<std::uint8_t> sercomm::ChangedGroups() const {
  return CodesOf(changed_);
}

void sercomm::CutShort() {
  cutShort_.store(true, std::memory_order_release);
  wake_.Notify();
}

void sercomm::GiveUp() {
  givenUp_.store(true, std::memory_order_release);
  CutShort();
}

RequestResult sercomm::ReadMuteLevels(std::array<std::uint8_t, 4>& levels) {
  if (const RequestResult r = Ready(true); r != ResultOk) return r;
  LinkFrame reply;
  const RequestResult r = Single(0, {0x48}, 0x48, &reply);
  if (r == ResultOk || r == ResultFailed)
    std::copy_n(reply.Data.begin(), levels.size(), levels.begin());
  return r;
}

// ---------------------------------------------------------------------------------------------
// The worker loop

void sercomm::Execute() {
  SerialPort::PollResult polled;
  while (!terminate_.load(std::memory_order_acquire)) {
    const Tick passStart = clock_.Now();
    HandlePortRequest();
    if (cutShort_.exchange(false, std::memory_order_acq_rel)) CutTransaction();
    if (PortRunning() && polled.HungUp) LoseCu();
    if (PortRunning()) {
      Transmit();
      if (PortRunning() && (polled.Readable || polled.LineError)) Receive(polled.LineError);
      if (PortRunning()) AdvanceTransaction();
    } else if (commandState_.load(std::memory_order_acquire) > Claimed) {
      // Published as the port went down: a lost CU fails it, a closed port refuses it.
      Finish(CuLost() ? ResultFailed : ResultNotOpen);
    }
    // Every change published after this look also writes to the wake pipe, which the sleep
    // below watches: nothing published from now on can be slept through.
    const Tick rest = clock_.RealMillis(NextPassIn(passStart));
    polled = {};
    if (PortRunning()) {
      polled = port_->Poll(rest, wake_);
      // A line error reports at once; sleep out the rest all the same.
      if (polled.LineError) wake_.Wait(rest);
    } else {
      wake_.Wait(rest);
    }
  }
  if (commandState_.load(std::memory_order_acquire) > Claimed) Finish(ResultNotOpen);
  {
    std::lock_guard lock(idleMutex_);
    exited_ = true;
  }
  idleChanged_.notify_all();
}

Tick sercomm::NextPassIn(Tick passStart) const {
  if (!PortRunning()) return LongestSleep;
  // Bytes still queued after a complete write leave at once.
  if (!txRing_.Empty() && !lastWriteShort_) return 0;
  const Tick now = clock_.Now();
  // The driver took only part of a write, or the ring refused a frame: offer it again soon.
  if (!txRing_.Empty() || sendPending_) return TicksLeft(passStart, LoopPeriod, now);
  if (awaitingReply_) {
    // The reply's bytes wake the worker; only its time-out is a deadline of its own.
    const Tick timeout = ReplyTimeout.load(std::memory_order_relaxed);
    return timeout == 0 ? LongestSleep
                        : std::min(LongestSleep, TicksLeft(requestStartTick_, timeout, now));
  }
  // A transaction between two steps has its next one due now.
  if (commandState_.load(std::memory_order_acquire) > Claimed) return 0;
  return LongestSleep;
}

void sercomm::HandlePortRequest() {
  switch (portRequest_.load(std::memory_order_acquire)) {
    case OpenRequested:
      rxQueue_.Clear();
      lastWriteShort_ = false;
      heardSinceOpen_ = false;
      silentTimeouts_ = 0;
      cuLost_.store(false, std::memory_order_release);
      givenUp_.store(false, std::memory_order_release);
      portRunning_.store(true, std::memory_order_release);
      break;
    case CloseRequested:
      if (commandState_.load(std::memory_order_acquire) > Claimed) Finish(ResultNotOpen);
      if (port_) {  // not when the worker closed it already, having lost the CU
        port_->DiscardOutput();
        port_->DiscardInput();
      }
      portRunning_.store(false, std::memory_order_release);
      break;
    default:
      return;
  }
  {
    std::lock_guard lock(idleMutex_);
    portRequest_.store(Handled, std::memory_order_release);
  }
  idleChanged_.notify_all();
}

void sercomm::Transmit() {
  const auto chunk = txRing_.Chunk();
  if (chunk.empty()) return;
  const SerialPort::WriteResult written = port_->Write(chunk);
  if (written.LineError) {
    // A failed device (adapter pulled, line hung up) is gone: waiting out the time-outs would
    // tell nobody anything more.
    txRing_.Advance(static_cast<std::uint16_t>(chunk.size()));
    lastWriteShort_ = false;
    LoseCu();
    return;
  }
  // A non-blocking write may take fewer bytes than offered; the rest stays in the ring.
  txRing_.Advance(static_cast<std::uint16_t>(written.Taken));
  lastWriteShort_ = written.Taken < chunk.size();
}

void sercomm::Receive(bool lineError) {
  if (lineError) {
    port_->DiscardInput();
    port_->ClearError();
    return;
  }
  // Called only when the port was readable; a read that fills the buffer may have left more.
  std::array<std::uint8_t, 256> buffer;
  for (std::size_t n = buffer.size(), reads = 0; n == buffer.size(); ++reads) {
    n = port_->Read(buffer);
    // Readable, yet nothing to read: the other end is gone (EOF, EIO).
    if (n == 0 && reads == 0) return LoseCu();
    if (n > 0) heardSinceOpen_ = true;  // even damaged bytes say that someone is there
    for (std::size_t i = 0; i < n; ++i) {
      if (!parser_.ParseByte(buffer[i])) continue;
      rxQueue_.Push(parser_.Frame());
      silentTimeouts_ = 0;
    }
  }
}

bool sercomm::TakeFrame(LinkFrame& frame, std::uint32_t wanted) {
  if (!PortRunning() || !rxQueue_.Pop(frame)) return false;
  return wanted == AnyCommand || wanted == frame.Command;
}

// The wait starts even when the ring refuses the frame: it is offered again each pass, and a
// frame that never fits ends its request by the time-out like a lost reply.
bool sercomm::SendAndAwait(std::uint32_t address, std::span<const std::uint8_t> payload,
                           bool repeatable) {
  if (awaitingReply_) return false;
  outLength_ = BuildFrame(address, payload, outFrame_);
  attemptsLeft_ =
      repeatable ? std::min(LinkRetries.load(std::memory_order_relaxed), MaxLinkRetries) : 0;
  requestStartTick_ = clock_.Now();
  replyTimedOut_ = false;
  awaitingReply_ = true;
  sendPending_ = true;
  OfferFrame();
  return true;
}

void sercomm::OfferFrame() {
  if (!txRing_.Append(std::span(outFrame_.data(), outLength_))) return;
  sendPending_ = false;
  rxQueue_.Clear();  // only frames received from now on can be the reply
  rejectedAtSend_ = parser_.Rejected();
}

void sercomm::Resend() {
  --attemptsLeft_;
  resends_.fetch_add(1, std::memory_order_relaxed);
  parser_.Reset();  // a frame begun before the resend can only be the damaged or late one
  requestStartTick_ = clock_.Now();
  sendPending_ = true;
  OfferFrame();
}

void sercomm::AwaitReply() {
  if (sendPending_) OfferFrame();
  if (!sendPending_) {
    if (TakeFrame(lastReply_, AnyCommand)) {
      awaitingReply_ = false;
      replyTimedOut_ = false;
      return;
    }
    // A damaged reply: the CU is there, so ask again at once instead of waiting out the time.
    if (attemptsLeft_ > 0 && parser_.Rejected() != rejectedAtSend_) return Resend();
  }
  const Tick timeout = ReplyTimeout.load(std::memory_order_relaxed);
  if (timeout == 0 || TicksSince(requestStartTick_, clock_.Now()) < timeout) return;
  if (++silentTimeouts_ >= LostAfterTimeouts) return LoseCu();
  if (attemptsLeft_ > 0 && heardSinceOpen_) return Resend();
  awaitingReply_ = false;
  replyTimedOut_ = true;
}

void sercomm::LoseCu() {
  cuLost_.store(true, std::memory_order_release);
  // The descriptor goes with the CU, before the caller hears of it: the next contact opens the
  // device afresh.
  port_.reset();
  portRunning_.store(false, std::memory_order_release);
  // Frames for the lost CU must not reach the next one.
  txRing_.Advance(txRing_.Held());
  lastWriteShort_ = false;
  awaitingReply_ = false;
  sendPending_ = false;
  const bool releasing = commandState_.load(std::memory_order_acquire) == LeaveRemote;
  // A release that never came leaves every group unwritten.
  if (!releasing && remoteControlActive_.load(std::memory_order_acquire))
    unrestored_ = readAtContact_;
  CutTransaction();
}

void sercomm::CutTransaction() {
  switch (commandState_.load(std::memory_order_acquire)) {
    case LeaveRemote:
      MarkUnwrittenFrom(step_);
      KeepSettings(true);
      return Finish(ResultFailed);
    case EnterRemote:
    case SingleStep:
      return Finish(ResultFailed);
    default:
      return;
  }
}

bool sercomm::ReplyIsRight(std::uint8_t code) const {
  return !replyTimedOut_ && lastReply_.Command == code;
}

void sercomm::AdvanceTransaction() {
  if (awaitingReply_) AwaitReply();
  if (awaitingReply_) return;
  switch (commandState_.load(std::memory_order_acquire)) {
    case SingleStep:
      StepSingle();
      break;
    case EnterRemote:
      StepEnter();
      break;
    case LeaveRemote:
      StepLeave();
      break;
    default:
      break;
  }
}

void sercomm::Finish(RequestResult result) {
  awaitingReply_ = false;
  sendPending_ = false;
  frameDue_ = false;
  current_->Result = result;
  if (result == ResultOk || result == ResultFailed) current_->Reply = lastReply_;
  {
    std::lock_guard lock(idleMutex_);
    commandState_.store(Idle, std::memory_order_release);
  }
  idleChanged_.notify_all();
}

void sercomm::StepSingle() {
  Transaction& t = *current_;
  if (frameDue_) {
    if (t.WritesGroup >= 0) {
      // Kept before the frame leaves: a run cut short after it must still know what it wrote.
      const auto g = static_cast<std::size_t>(t.WritesGroup);
      std::array<std::uint8_t, 6> setting = snapshot_.Groups[g];
      std::size_t from = 1;
      for (std::int8_t at : Groups[g].WriteBytes)
        if (at >= 0) setting[static_cast<std::size_t>(at)] = t.Payload[from++];
      if (!SameSetting(Groups[g], setting, snapshot_.Groups[g]) || (changed_ & (1u << g))) {
        changed_ |= 1u << g;
        written_.Groups[g] = setting;
        KeepSettings(false);
      }
    }
    if (SendAndAwait(t.Address, std::span(t.Payload.data(), t.Count), t.Repeatable))
      frameDue_ = false;
    return;
  }
  Finish(ReplyIsRight(t.ReplyCode) ? ResultOk : ResultFailed);
}

std::uint32_t sercomm::ReadGroups() const {
  std::uint32_t groups = 0;
  for (std::size_t i = 0; i < Groups.size(); ++i)
    if (GroupApplies(Groups[i], identity_.CuGeneration)) groups |= 1u << i;
  return groups;
}

std::size_t sercomm::GroupWrite(std::size_t group, std::array<std::uint8_t, 4>& payload) const {
  const ParameterGroup& g = Groups[group];
  std::size_t count = 0;
  payload[count++] = identity_.CuVersion < 206 ? g.WriteCode : g.WriteCodeFrom206;
  for (std::int8_t b : g.WriteBytes)
    if (b >= 0) payload[count++] = snapshot_.Groups[group][static_cast<std::size_t>(b)];
  if (g.TrailingOne) payload[count++] = 0x01;
  return count;
}

void sercomm::KeepSettings(bool released) {
  if (!keeper_) return;
  if (released && changed_ == 0) {
    keeper_->Forget(identity_.CuSerialNumber);
    keepError_.clear();
    return;
  }
  keepError_ = keeper_->Save({identity_.CuSerialNumber, takenAt_, snapshot_, changed_, written_});
}

void sercomm::TakeGroup(std::size_t group) {
  const ParameterGroup& g = Groups[group];
  const std::uint32_t bit = 1u << group;
  const std::span<const std::uint8_t> now(lastReply_.Data.data(), g.Size);
  readAtContact_ |= bit;
  if (group == RangeGroup) {
    snapshot_.RangeUpperBound = lastReply_.Data[2];
    snapshot_.RangeLowerBound = lastReply_.Data[3];
  }
  if (changed_ & bit) {
    if (SameSetting(g, now, snapshot_.Groups[group])) {
      changed_ &= ~bit;  // written back after all, or undone by hand
      return;
    }
    if (SameSetting(g, now, written_.Groups[group])) {
      // Still what was written. An earlier run's change is written back now; this program's
      // own (a new Start after a test) stays until its release.
      if (earlierRun_.TakenAt != 0) restore_ |= bit;
      return;
    }
    // Someone else has set it since: theirs stands, and is the new snapshot.
    changed_ &= ~bit;
    if (earlierRun_.TakenAt != 0)
      earlierRun_.ChangedByOthers.push_back(identity_.CuVersion < 206 ? g.ReadCode
                                                                      : g.ReadCodeFrom206);
  }
  std::copy(now.begin(), now.end(), snapshot_.Groups[group].begin());
}

// One step sends a frame, the next judges its reply and sends the following one. A frame the
// ring refuses is offered again in the next pass. After the group reads, the groups an earlier
// run left changed are written back.
void sercomm::StepEnter() {
  const auto groupIndex = [this] { return static_cast<std::size_t>(step_ - EnterGroupStep); };
  const auto restoreIndex = [this] { return static_cast<std::size_t>(step_ - EnterStepCount); };
  const std::int32_t restoreEnd = EnterStepCount + static_cast<std::int32_t>(Groups.size());
  const auto skipInapplicable = [&] {
    while (step_ >= EnterGroupStep && step_ < EnterStepCount &&
           !GroupApplies(Groups[groupIndex()], identity_.CuGeneration))
      ++step_;
    while (step_ >= EnterStepCount && step_ < restoreEnd && !(restore_ & (1u << restoreIndex())))
      ++step_;
  };
  if (stepSent_) {
    stepSent_ = false;
    if (step_ == 0) {
      if (!ReplyIsRight(0x02)) return Finish(ResultFailed);
      remoteControlActive_.store(true, std::memory_order_release);
    } else if (step_ == 1) {
      if (!ReplyIsRight(0x05)) return Finish(ResultFailed);
      identity_.CuVersion = Word(lastReply_, 0);
      identity_.CuGeneration = identity_.CuVersion >= 200 ? 2 : 1;
      identity_.DuVersion7k = Word(lastReply_, 4);
      identity_.CuSerialNumber = static_cast<std::uint32_t>(
          lastReply_.Data[6] << 16 | lastReply_.Data[7] << 8 | lastReply_.Data[8]);
      if (identity_.CuVersion >= 300) {
        identity_.DuVersion8k = Word(lastReply_, 9);
        identity_.DuVersion16k = Word(lastReply_, 11);
      }
      if (identity_.CuSerialNumber != snapshotSerial_) {
        changed_ = 0;  // another CU: what this program changed in the last one is kept for it
        snapshotSerial_ = identity_.CuSerialNumber;
      }
      if (changed_ == 0 && keeper_) {
        if (const auto kept = keeper_->Load(identity_.CuSerialNumber)) {
          snapshot_ = kept->Original;
          written_ = kept->Written;
          changed_ = kept->Changed & ReadGroups();
          takenAt_ = kept->TakenAt;
          if (changed_ != 0) earlierRun_.TakenAt = takenAt_;
        }
      }
    } else if (step_ < EnterStepCount) {
      const ParameterGroup& g = Groups[groupIndex()];
      if (!ReplyIsRight(identity_.CuVersion < 206 ? g.ReadCode : g.ReadCodeFrom206))
        return Finish(ResultFailed);
      TakeGroup(groupIndex());
    } else {
      const std::uint32_t bit = 1u << restoreIndex();
      const ParameterGroup& g = Groups[restoreIndex()];
      const std::uint8_t code = identity_.CuVersion < 206 ? g.ReadCode : g.ReadCodeFrom206;
      if (ReplyIsRight(0x02)) {
        changed_ &= ~bit;
        earlierRun_.WrittenBack.push_back(code);
      } else {
        earlierRun_.NotWrittenBack.push_back(code);  // the release tries again
      }
    }
    ++step_;
    skipInapplicable();
    if (step_ == restoreEnd) {
      if (changed_ == 0) takenAt_ = SecondsNow();
      KeepSettings(false);
      enterFailedAt_ = 0;
      return Finish(ResultOk);
    }
  } else if (step_ == 0 && frameDue_) {
    identity_.CuVersion = 0;
    identity_.DuVersion7k = 0;
    identity_.CuSerialNumber = 0;
    silentTimeouts_ = 0;
    readAtContact_ = 0;
    restore_ = 0;
    earlierRun_ = {};
    enterFailedAt_ = 0;
    frameDue_ = false;
  }

  std::array<std::uint8_t, 4> payload{};
  std::size_t count = 1;
  if (step_ == 0) {
    payload = {0x28, 0x01, 0x00};
    count = 3;
  } else if (step_ == 1) {
    payload[0] = 0x05;
  } else if (step_ < EnterStepCount) {
    const ParameterGroup& g = Groups[groupIndex()];
    payload[0] = identity_.CuVersion < 206 ? g.ReadCode : g.ReadCodeFrom206;
  } else {
    count = GroupWrite(restoreIndex(), payload);
  }
  enterFailedAt_ = payload[0];
  stepSent_ = SendAndAwait(0, std::span(payload.data(), count));
}

// Marks the groups from `group` on that the release has not written yet.
void sercomm::MarkUnwrittenFrom(std::int32_t group) {
  for (auto i = static_cast<std::size_t>(std::max(group, 0)); i < Groups.size(); ++i)
    if (readAtContact_ & (1u << i)) unrestored_ |= 1u << i;
}

// Writes back every group this contact read (a contact cut short before it read them all writes
// only those it knows), then releases the CU.
void sercomm::StepLeave() {
  const auto skipUnread = [&] {
    while (step_ < LeaveStep && !(readAtContact_ & (1u << static_cast<std::size_t>(step_))))
      ++step_;
  };
  if (stepSent_) {
    stepSent_ = false;
    if (step_ == LeaveStep) {
      KeepSettings(true);
      if (!ReplyIsRight(0x02)) return Finish(ResultFailed);
      remoteControlActive_.store(false, std::memory_order_release);
      return Finish(unrestored_ != 0 ? ResultFailed : ResultOk);
    }
    // A refused write does not keep the others from being written back.
    const std::uint32_t bit = 1u << step_;
    if (ReplyIsRight(0x02))
      changed_ &= ~bit;
    else
      unrestored_ |= bit;
    ++step_;
  } else if (frameDue_) {
    unrestored_ = 0;
    frameDue_ = false;
  }
  skipUnread();

  std::array<std::uint8_t, 4> payload{};
  std::size_t count = 0;
  if (step_ == LeaveStep) {
    payload = {0x28, 0x00};
    count = 2;
  } else {
    count = GroupWrite(static_cast<std::size_t>(step_), payload);
  }
  stepSent_ = SendAndAwait(0, std::span(payload.data(), count));
}

}  // namespace vl
