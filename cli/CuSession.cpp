/*
 * Owns the CU link, the settings keeper the link stores through, the event loop and, once one is
 * asked for, the measurement engine, and ties their lifetimes together. The constructor configures
 * and starts the link, Connect makes contact, Engine starts measuring on demand, and Release stops
 * the engine, takes the CU off remote control and reports what stayed wrong. The engine's
 * hand-overs arrive through the EngineClient overrides, which forward to the On... hooks a
 * subcommand may set.
 */
#include "CuSession.h"

#include <QFile>

#include "Regstri.h"

namespace vl::cli {

// keeper_ is declared before link_, so it is built first and destroyed last, outliving the link
// that is given a pointer to it.
CuSession::CuSession(const LinkOptions& options)
    : keeper_(QFile::encodeName(SettingsFolder()).toStdString()) {
  link_.SetSettingsKeeper(&keeper_);
  link_.Start();
  ApplyPortChoice(options, link_);
  // --offline is in seconds and ReplyTimeout is in milliseconds, so 4 gives 4000.
  link_.ReplyTimeout = static_cast<std::uint32_t>(options.Offline) * 1000;
  HandInterruptsTo(&link_);
}

CuSession::~CuSession() {
  HandInterruptsTo(nullptr);
  // The engine is stopped before the link is terminated, because the engine works through link_.
  StopEngine();
  link_.Terminate();
  link_.WaitFor();
}

std::optional<CuSession::Failure> CuSession::Connect(std::ostream& notices) {
  const ContactResult contact = MakeContact(link_);
  const std::string message = OneLine(contact.Message);
  switch (contact.Value) {
    case ContactResult::Made:
      contact_.CuContactEstablished.store(true, std::memory_order_release);
      if (!message.empty()) notices << "vlinstall-cli: " << message << "\n";
      return std::nullopt;
    case ContactResult::PortRefused:
      return Failure{ExitPort, ResultNotOpen, message};
    case ContactResult::NoContact:
      return Failure{ExitNoContact, ResultFailed, message};
    default:
      return Failure{ExitInternal, ResultNotOpen,
                     "Internal link fault: the link worker is not free"};
  }
}

std::optional<CuSession::Failure> CuSession::Release(bool lostSaid) {
  // The engine must not poll a CU that is being released; a unit it was measuring may still
  // be transmitting.
  if (engine_) {
    StopEngine();
    link_.SetUnitMode(0, 0);
  }
  TakeCuOffline(link_, contact_.CuContactEstablished);
  return ReleaseFailure(lostSaid);
}

std::optional<CuSession::Failure> CuSession::ReleaseFailure(bool lostSaid) const {
  const bool lost = link_.CuLost();
  // joined puts the lost-contact text first: "A" and "B" give "A B", and an empty side gives the
  // other alone. Groups left changed outrank a lost CU, which in turn outranks remote control left
  // on.
  const std::string lostText = lost && !lostSaid ? LostContactText(link_) : "";
  const auto joined = [&](const std::string& text) {
    return lostText + (lostText.empty() || text.empty() ? "" : " ") + text;
  };
  if (const std::string changed = StaysChangedText(link_); !changed.empty())
    return Failure{ExitNotRestored, ResultFailed, joined(changed)};
  if (lost) return Failure{ExitNoContact, ResultFailed, lostText};
  if (link_.RemoteControlActive())
    return Failure{
        ExitNoContact, ResultFailed,
        "The Central Unit did not confirm leaving remote control (" + link_.DevicePath() + ")."};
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
  // The timer is cleared before the engine is destroyed, because its callback dereferences
  // engine_.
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
