#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "CuContact.h"
#include "MeasurementEngine.h"
#include "TestTable.h"

namespace vl {

// What remote registration shows and asks; the test list editor, the CLI and the tests each have
// their own.
class RemoteRegistrationView {
 public:
  virtual ~RemoteRegistrationView() = default;
  // The system message box: question icon, Yes and No with No preselected. True for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  virtual void ShowTableError(const std::string& text) = 0;
  // Remote registration mode was entered or left.
  virtual void ModeChanged() = 0;
  // Auto-adding started (settings locked) or stopped (settings unlocked and reset).
  virtual void RunningChanged() = 0;
  // A stop waits for the engine: nothing may start, stop or close meanwhile.
  virtual void StopWaitChanged() = 0;
  virtual void ShowContactedCount(std::int32_t count) = 0;
  // A registration: the seat of the unit's new row, or nothing when it was listed already.
  virtual void Registered(std::uint32_t unit, std::optional<std::int32_t> seat) = 0;
  // "Clear list": empties the test list without a question.
  virtual void ClearList() = 0;
  // Serves the engine's hand-overs and its tick until `done`, looking at it at least every
  // 50 ms.
  virtual void WaitUntil(const std::function<bool()>& done) = 0;
};

// What remote registration uses of the program that owns the link and the engine (the main
// window, the CLI's session).
struct RegistrationContext {
  sercomm& Link;
  MeasEngine& Engine;
  CuContactState& Contact;
  // The contact check's messages and the version labels.
  CuContactView& ContactView;
  // Read when the mode is switched on, so the current settings apply.
  std::function<PortChoice()> Port;
  std::function<int()> OfflineCount;
};

// Remote registration: the mode (CU contact during the editor's use), auto-adding between Start
// and its stop, and the rows made for the units that register.
class RemoteRegistration {
 public:
  // Who stops auto-adding: the operator asks first; the automatic stop comes from inside the
  // engine's hand-over and must not wait for it; without a sender the stop waits, no question.
  enum class StopSender { Operator, Automatic, None };

  struct StartChoices {
    std::int32_t Expected = 0;  // 0: no automatic stop
    bool PressKey = false;      // "Auto-add"
    bool ClearList = false;     // "Clear list"
  };

  RemoteRegistration(const RegistrationContext& context, TestTable& table,
                     RemoteRegistrationView& view);

  bool ModeOn() const { return context_.Contact.CuContactEstablished.load(); }
  bool Running() const { return context_.Engine.AutoAddRunning.load(std::memory_order_acquire); }
  bool StopWaiting() const { return stopWaiting_; }

  // "Remote": leaves the mode when it is on, otherwise enters it through the contact check.
  void AutoAddButtonClick();
  // False when the contact check failed; its messages have been shown.
  bool EnterMode();
  void LeaveMode();

  // False when nothing started: not in the mode, already running, or "Auto-add" not confirmed.
  bool Start(const StartChoices& choices);
  // Does nothing unless auto-adding runs and no other stop is under way.
  void Stop(StopSender sender);

  // The engine's hand-over for a registered unit.
  void AddRegisteredUnit(std::uint32_t unitAddress);

  // The editor's close: refused while a stop waits; asks while auto-adding runs.
  bool CloseQuery();
  // Stops auto-adding and leaves the mode.
  void Close();

  std::int32_t NextSeatNumber = 1;
  std::int32_t ExpectedCount = 0;
  std::int32_t ContactedCount = 0;

 private:
  void ShowCount();

  RegistrationContext context_;
  TestTable& table_;
  RemoteRegistrationView& view_;
  bool stopWaiting_ = false;
  bool stopping_ = false;
  bool seatLeft_ = true;  // false once the highest seat number is taken
};

}  // namespace vl
