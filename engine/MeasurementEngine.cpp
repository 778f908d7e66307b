#include "MeasurementEngine.h"

#include <algorithm>

namespace vl {

namespace {
constexpr Tick ReportPollPeriod = 10;
// Only a bound: a start, Terminate and every tick that makes something due wake it at once.
constexpr Tick IdleWait = 1000;
constexpr std::uint32_t TicksPerSecond = 10;
constexpr std::uint32_t TicksPerPoll = 5;
}  // namespace

MeasEngine::MeasEngine(sercomm& link, HandOver& ui, EngineClient& client,
                       const std::atomic<bool>& cuContactEstablished, const Clock& clock)
    : link_(link),
      ui_(ui),
      client_(client),
      cuContactEstablished_(cuContactEstablished),
      clock_(clock) {}

MeasEngine::~MeasEngine() {
  Terminate();
  Join();
}

void MeasEngine::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Execute(); });
}

void MeasEngine::Terminate() {
  terminate_.store(true, std::memory_order_release);
  Wake();
}

void MeasEngine::Join() {
  if (thread_.joinable()) thread_.join();
}

void MeasEngine::Wake() {
  {
    std::lock_guard lock(wakeMutex_);
    wakeRequested_ = true;
  }
  wake_.notify_one();
}

void MeasEngine::AddTick() {
  std::lock_guard lock(wakeMutex_);
  PendingTicks.fetch_add(1, std::memory_order_acq_rel);
  // A tick that makes nothing due is only counted: the engine takes it with the next pass.
  if (!TicksDue()) return;
  wakeRequested_ = true;
  wake_.notify_one();
}

void MeasEngine::SetTestClockRunning(bool running) {
  if (testClockRunning_ == running) return;
  testClockRunning_ = running;
  if (ticksChanged_) ticksChanged_();
}

void MeasEngine::SetAutoAddRunning(bool running) {
  AutoAddRunning.store(running, std::memory_order_release);
  if (ticksChanged_) ticksChanged_();
}

bool MeasEngine::TicksDue() const {
  const std::uint32_t pending = PendingTicks.load(std::memory_order_acquire);
  return pending >= secondDue_ ||
         (pending >= pollDue_ && AutoAddRunning.load(std::memory_order_acquire));
}

bool MeasEngine::StartCuLevelSampling(std::uint8_t channel, std::uint32_t samples) {
  if (SamplerState.load(std::memory_order_acquire) != SamplerDone || channel > 3 || samples == 0)
    return false;
  samplerChannel_ = channel;
  samplerCount_ = samples;
  SamplerState.store(SamplerStart, std::memory_order_release);
  Wake();
  return true;
}

bool MeasEngine::StartUnitMeasurement(std::uint32_t unitAddress) {
  if (UnitState.load(std::memory_order_acquire) != UnitDone) return false;
  unitAddress_ = unitAddress;
  UnitState.store(UnitStart, std::memory_order_release);
  Wake();
  return true;
}

void MeasEngine::CutShort() {
  cutShort_.store(true, std::memory_order_release);
  Wake();
}

void MeasEngine::EndCutShort() {
  const bool unit = UnitState.load(std::memory_order_acquire) != UnitDone;
  if (SamplerState.load(std::memory_order_acquire) != SamplerDone) {
    cuLevel_.ResultCode = ResultFailed;
    SamplerState.store(SamplerDone, std::memory_order_release);
    // The unit's own sampling is not handed over: the unit's end says it all.
    if (!unit) ui_.RunAndWait([this] { client_.HandleCuLevelResult(); });
  }
  if (unit) FinishUnit(ResultFailed);
}

void MeasEngine::Execute() {
  while (!terminate_.load(std::memory_order_acquire)) {
    const Tick passStart = clock_.Now();
    if (cutShort_.exchange(false, std::memory_order_acq_rel)) EndCutShort();
    ConsumeTicks();
    SamplerStep();
    UnitStep();
    WaitForNextPass(passStart);
  }
  finished_.store(true, std::memory_order_release);
  ui_.Wake();  // the user interface thread may be serving until Finished()
}

void MeasEngine::ConsumeTicks() {
  for (std::uint32_t n = PendingTicks.load(std::memory_order_acquire); n > 0;) {
    if (!PendingTicks.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) continue;
    n -= 1;
    if (SecondCountdown > 0 && --SecondCountdown == 0) {
      ui_.RunAndWait([this] { client_.TestTimeTick(); });
      SecondCountdown = TicksPerSecond;
    }
    if (PollCountdown > 0 && --PollCountdown == 0) {
      PollCountdown = TicksPerPoll;
      if (cuContactEstablished_.load(std::memory_order_acquire) &&
          AutoAddRunning.load(std::memory_order_acquire)) {
        const RequestResult r = link_.ReadUnitReport(registeredUnitAddress_, registeredBattery_,
                                                     registeredAudio_, registeredData_);
        // Only a completed poll carries a new registration; a failed one holds a stale address.
        if (r == ResultOk && registeredUnitAddress_ != 0) {
          link_.AcknowledgeUnit(registeredUnitAddress_);
          ui_.RunAndWait([this] { client_.AddRegisteredUnit(); });
        }
        if (AutoAddStopRequest.load(std::memory_order_acquire))
          AutoAddRunning.store(false, std::memory_order_release);
      }
    }
    n = PendingTicks.load(std::memory_order_acquire);
  }
}

void MeasEngine::SamplerStep() {
  switch (SamplerState.load(std::memory_order_acquire)) {
    case SamplerStart:
      cuLevel_.Channel = samplerChannel_;
      cuLevel_.Samples = samplerCount_;
      cuLevel_.Level.Reset();
      samplesTaken_ = 0;
      SamplerState.store(SamplerRead, std::memory_order_release);  // reads in the next pass
      return;
    case SamplerWait:
      if (TicksSince(lastReadingTick_, clock_.Now()) < SampleGap) return;
      [[fallthrough]];
    case SamplerRead:
      cuLevel_.ResultCode = link_.ReadReceiverLevels(levels_);
      if (cuLevel_.ResultCode != ResultOk) {
        SamplerState.store(SamplerDone, std::memory_order_release);
        ui_.RunAndWait([this] { client_.HandleCuLevelResult(); });
        return;
      }
      [[fallthrough]];
    case SamplerAccumulate:
      cuLevel_.Level.Add(levels_[cuLevel_.Channel]);
      if (++samplesTaken_ >= cuLevel_.Samples) {
        cuLevel_.Level.Finish(cuLevel_.Samples);
        SamplerState.store(SamplerDone, std::memory_order_release);
        ui_.RunAndWait([this] { client_.HandleCuLevelResult(); });
        return;
      }
      lastReadingTick_ = clock_.Now();
      SamplerState.store(SamplerWait, std::memory_order_release);
      return;
    default:
      return;
  }
}

void MeasEngine::FinishUnit(RequestResult result) {
  unitResult_.ResultCode = result;
  UnitState.store(UnitDone, std::memory_order_release);
  ui_.RunAndWait([this] { client_.HandleUnitResult(); });
}

void MeasEngine::UnitStep() {
  RequestResult r = ResultOk;
  switch (UnitState.load(std::memory_order_acquire)) {
    case UnitStart:
      unitResult_.UnitAddress = unitAddress_;
      unitResult_.ForeignReporter = 0;
      currentChannel_ = 0;
      unitResult_.Battery.Reset();
      unitResult_.AudioLevel.Reset();
      unitResult_.DataLevel.Reset();
      pressesLeft_ = link_.LinkRetries.load(std::memory_order_relaxed);
      [[fallthrough]];
    case UnitKeyPress:
      ui_.RunAndWait([this] { client_.ShowMeasuredChannel(); });
      r = link_.SendKeyPress(unitAddress_, 0);
      // Without a valid reply the press may still have arrived: its report is looked for
      // before the unit is pressed again, so that it never reports twice.
      pressUnconfirmed_ = r == ResultFailed &&
                          link_.LinkRetries.load(std::memory_order_relaxed) > 0 && !link_.CuLost();
      if (r != ResultOk && !pressUnconfirmed_) return FinishUnit(r);
      foreignReport_ = false;
      reportMayBeLost_ = false;
      stepStartTick_ = clock_.Now();
      stepTimeout_ = UnitReportTimeout.load(std::memory_order_acquire);
      UnitState.store(UnitAwaitReport, std::memory_order_release);
      return;
    case UnitAwaitReport: {
      if (TicksSince(stepStartTick_, clock_.Now()) >= stepTimeout_) {
        if (foreignReport_) return FinishUnit(ResultWrongUnit);
        if (!pressUnconfirmed_ && !reportMayBeLost_) return FinishUnit(ResultNoAnswer);
        if (pressesLeft_ == 0) return FinishUnit(pressUnconfirmed_ ? ResultFailed : ResultNoAnswer);
        --pressesLeft_;
        UnitState.store(UnitKeyPress, std::memory_order_release);
        return;
      }
      std::uint32_t reporter = 0;
      const std::uint32_t resends = link_.ResendCount();
      if ((r = link_.ReadUnitReport(reporter, reportBattery_, reportAudio_, reportData_)) !=
          ResultOk)
        return FinishUnit(r);
      // A CU hands a report over once: when the read had to be sent again, the report the
      // lost reply carried is gone, and only a new press brings another.
      if (reporter == 0 && link_.ResendCount() != resends) reportMayBeLost_ = true;
      if (reporter == 0) return;  // nothing reported yet; poll again
      if (reporter != unitAddress_) {
        // A report left over from an earlier unit (or a unit answering as another): a CU may
        // keep it until that unit is acknowledged, and it must not stand for this unit's.
        link_.AcknowledgeUnit(reporter);
        foreignReport_ = true;
        unitResult_.ForeignReporter = reporter;
        return;
      }
      [[fallthrough]];
    }
    case UnitSelectChannel:
      if ((r = link_.SelectUnitChannel(unitAddress_,
                                       static_cast<std::uint8_t>(currentChannel_ + 1))) != ResultOk)
        return FinishUnit(r);
      stepStartTick_ = clock_.Now();
      stepTimeout_ = SettleTime;
      UnitState.store(UnitSettle, std::memory_order_release);
      return;
    case UnitSettle:
      if (TicksSince(stepStartTick_, clock_.Now()) < stepTimeout_) return;
      [[fallthrough]];
    case UnitSample:
      StartCuLevelSampling(static_cast<std::uint8_t>(currentChannel_), UnitSamples);
      UnitState.store(UnitAwaitSampling, std::memory_order_release);
      return;
    case UnitAwaitSampling:
      if (SamplerState.load(std::memory_order_acquire) != SamplerDone) return;
      if (cuLevel_.ResultCode != ResultOk) return FinishUnit(cuLevel_.ResultCode);
      [[fallthrough]];
    case UnitFinishCycle:
      if ((r = link_.SetUnitMode(0, 0)) != ResultOk) return FinishUnit(r);
      unitResult_.ChannelLevels[currentChannel_] = cuLevel_.Level;
      unitResult_.Battery.Add(reportBattery_);
      unitResult_.AudioLevel.Add(reportAudio_);
      unitResult_.DataLevel.Add(reportData_);
      if (++currentChannel_ < 4) {
        pressesLeft_ = link_.LinkRetries.load(std::memory_order_relaxed);
        UnitState.store(UnitKeyPress, std::memory_order_release);
        return;
      }
      unitResult_.Battery.Finish(4);
      unitResult_.AudioLevel.Finish(4);
      unitResult_.DataLevel.Finish(4);
      return FinishUnit(ResultOk);
    default:
      return;
  }
}

void MeasEngine::WaitForNextPass(Tick passStart) {
  const Tick now = clock_.Now();
  const std::int32_t sampler = SamplerState.load(std::memory_order_acquire);
  const std::int32_t unit = UnitState.load(std::memory_order_acquire);
  // Waiting for a unit's report is the one wait without an end of its own: it polls. Every
  // other wait ends at a known tick, and with nothing to do the engine sleeps until it is woken.
  Tick wait = unit == UnitAwaitReport ? TicksLeft(passStart, ReportPollPeriod, now) : IdleWait;
  if (sampler == SamplerStart || sampler == SamplerRead || unit == UnitKeyPress ||
      unit == UnitStart)
    wait = 0;
  if (sampler == SamplerWait) wait = std::min(wait, TicksLeft(lastReadingTick_, SampleGap, now));
  if (unit == UnitSettle) wait = std::min(wait, TicksLeft(stepStartTick_, stepTimeout_, now));

  // AddTick compares the ticks it counts with these under the same mutex: a tick that makes
  // something due either comes before this look or wakes the wait below.
  std::unique_lock lock(wakeMutex_);
  secondDue_ = SecondCountdown;
  pollDue_ = PollCountdown;
  if (wait > 0 && !TicksDue()) clock_.WaitFor(wake_, lock, wait, [this] { return wakeRequested_; });
  wakeRequested_ = false;
}

}  // namespace vl
