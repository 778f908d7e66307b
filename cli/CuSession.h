#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "CliCommon.h"
#include "CuContact.h"
#include "CuSettingsFile.h"
#include "MeasurementEngine.h"

namespace vl::cli {

// The link and, for the measuring subcommands, the engine with its event loop: the CLI's
// stand-in for the main window. Contact is made as the window program's ConnectToCu makes it
// (remote control only, no firmware check). The CU's settings are kept where the window
// program keeps them, and Ctrl+C reaches the link while the session lives.
class CuSession : public EngineClient {
 public:
  explicit CuSession(const LinkOptions& options);
  ~CuSession() override;

  struct Failure {
    int Exit;
    RequestResult Result;
    std::string Message;
  };
  // Opens the port and puts the CU under remote control. On failure the port is closed again.
  // What the contact found of an earlier run goes to `notices`.
  std::optional<Failure> Connect(std::ostream& notices);
  // Leaves remote control and closes the port; nothing when the CU confirmed and has every
  // setting back. `lostSaid` as for ReleaseFailure.
  std::optional<Failure> Release(bool lostSaid = false);
  // What the last release left wrong: groups left changed (ExitNotRestored), a lost CU or one
  // still under remote control (ExitNoContact). The message starts with the lost contact, unless
  // the caller has already said so; it may then be empty.
  std::optional<Failure> ReleaseFailure(bool lostSaid = false) const;

  sercomm& Link() { return link_; }
  CuContactState& Contact() { return contact_; }
  // Starts the engine and its 100 ms timer.
  MeasEngine& Engine();
  // Serves hand-overs until `done` or Ctrl+C; false when interrupted.
  bool ServeUntil(const std::function<bool()>& done);
  // Frames sent again so far, for the JSON's "link_retries".
  std::int64_t Resends() const { return link_.ResendCount(); }
  // Serves hand-overs until `done`, whatever Ctrl+C does meanwhile.
  void Serve(const std::function<bool()>& done) { loop_.ServeUntil(done); }

  // Hand-over hooks; unset ones do nothing.
  std::function<void()> OnCuLevelResult;
  std::function<void()> OnMeasuredChannel;
  std::function<void()> OnUnitResult;
  std::function<void()> OnTestTimeTick;
  std::function<void()> OnRegisteredUnit;

 private:
  void TestTimeTick() override;
  void AddRegisteredUnit() override;
  void HandleCuLevelResult() override;
  void ShowMeasuredChannel() override;
  void HandleUnitResult() override;
  void StopEngine();

  CuSettingsFile keeper_;
  sercomm link_;
  EventLoop loop_;
  CuContactState contact_;
  std::optional<MeasEngine> engine_;
};

}  // namespace vl::cli
