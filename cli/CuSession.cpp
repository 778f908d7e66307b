#include "CuSession.h"

#include <cstdio>

namespace vl::cli {

CuSession::CuSession(const LinkOptions& options) {
  link_.Start();
  ApplyPortChoice(options, link_);
  link_.ReplyTimeout = static_cast<std::uint32_t>(options.Offline) * 1000;
}

CuSession::~CuSession() {
  StopEngine();
  link_.Terminate();
  link_.WaitFor();
}

std::optional<CuSession::Failure> CuSession::Connect() {
  if (link_.SetPortOpen(true) != 0)
    return Failure{ExitPort, ResultNotOpen,
                   "Cannot use selected Com-port! (" + link_.OpenErrorText() + ")"};
  const RequestResult entered = link_.EnterRemoteControl();
  if (entered == ResultOk) {
    contact_.CuContactEstablished.store(true, std::memory_order_release);
    return std::nullopt;
  }
  link_.SetPortOpen(false);
  if (entered == ResultFailed)
    return Failure{ExitNoContact, entered, "No contact with the Central Unit"};
  return Failure{ExitInternal, entered,
                 std::string("Internal link fault: ") + RequestResultName(entered)};
}

std::optional<CuSession::Failure> CuSession::Release() {
  // The engine must not poll a CU that is being released; a unit it was measuring may still
  // be transmitting.
  if (engine_) {
    StopEngine();
    link_.SetUnitMode(0, 0);
  }
  TakeCuOffline(link_, contact_.CuContactEstablished);
  return ReleaseFailure();
}

std::optional<CuSession::Failure> CuSession::ReleaseFailure(bool lostSaid) const {
  const std::string lost = link_.CuLost() && !lostSaid ? LostContactText(link_) + " " : "";
  if (const std::vector<std::uint8_t> groups = link_.UnrestoredGroups(); !groups.empty()) {
    std::string list;
    for (const std::uint8_t code : groups) {
      char text[8];
      std::snprintf(text, sizeof text, "%s%02X", list.empty() ? "" : ", ", code);
      list += text;
    }
    return Failure{ExitNotRestored, ResultFailed,
                   lost + "The CU's settings could not all be restored: parameter group" +
                       (groups.size() > 1 ? "s " : " ") + list + " not written back"};
  }
  if (link_.RemoteControlActive())
    return Failure{ExitNoContact, ResultFailed,
                   lost + "The Central Unit did not confirm leaving remote control"};
  return std::nullopt;
}

MeasEngine& CuSession::Engine() {
  if (!engine_) {
    engine_.emplace(link_, loop_, *this, contact_.CuContactEstablished);
    loop_.SetTimer(100, [this] { engine_->AddTick(); });
    engine_->Start();
  }
  return *engine_;
}

bool CuSession::ServeUntil(const std::function<bool()>& done) {
  loop_.ServeUntil([&] { return Interrupted() || done(); });
  return !Interrupted();
}

void CuSession::StopEngine() {
  if (!engine_) return;
  engine_->Terminate();
  loop_.ServeUntil([this] { return engine_->Finished(); });
  engine_->Join();
  loop_.SetTimer(0, {});
  engine_.reset();
}

void CuSession::TestTimeTick() {
  if (OnTestTimeTick) OnTestTimeTick();
}

void CuSession::AddRegisteredUnit() {
  if (OnRegisteredUnit) OnRegisteredUnit();
}

void CuSession::HandleCuLevelResult() {
  if (OnCuLevelResult) OnCuLevelResult();
}

void CuSession::ShowMeasuredChannel() {
  if (OnMeasuredChannel) OnMeasuredChannel();
}

void CuSession::HandleUnitResult() {
  if (OnUnitResult) OnUnitResult();
}

}  // namespace vl::cli
