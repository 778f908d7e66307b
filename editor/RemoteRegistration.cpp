#include "RemoteRegistration.h"

#include <limits>
#include <string>

namespace vl {

RemoteRegistration::RemoteRegistration(const RegistrationContext& context, TestTable& table,
                                       RemoteRegistrationView& view)
    : context_(context), table_(table), view_(view) {}

void RemoteRegistration::AutoAddButtonClick() {
  if (ModeOn())
    LeaveMode();
  else
    EnterMode();
}

bool RemoteRegistration::EnterMode() {
  if (!CheckCuContact(context_.Link, context_.Port(), context_.OfflineCount(), context_.Contact,
                      context_.ContactView))
    return false;
  ContactedCount = 0;
  ShowCount();
  view_.ModeChanged();
  return true;
}

void RemoteRegistration::LeaveMode() {
  Stop(StopSender::None);
  TakeCuOffline(context_.Link, context_.Contact.CuContactEstablished);
  context_.ContactView.ShowVersions("- - -", "- - -", std::nullopt, std::nullopt);
  view_.ModeChanged();
}

bool RemoteRegistration::Start(const StartChoices& choices) {
  if (!ModeOn() || Running() || stopping_) return false;
  if (choices.PressKey &&
      !view_.AskYesNo("Selecting Auto-add will send a key-press command to all Delegate Units "
                      "simultaneously.\r\nThis may take some time to complete, continue anyway?"))
    return false;
  if (choices.ClearList) view_.ClearList();
  // Seats below the highest are not reused, even when free.
  table_.Last();
  const std::int32_t highest =
      table_.Bof() && table_.Eof() ? 0 : table_.AsInteger(TestTable::SeatNumber);
  seatLeft_ = highest < std::numeric_limits<std::int32_t>::max();
  NextSeatNumber = seatLeft_ ? highest + 1 : highest;
  table_.First();
  ExpectedCount = choices.Expected < 0 ? 0 : choices.Expected;
  ContactedCount = 0;
  ShowCount();
  if (choices.PressKey) context_.Link.SendKeyPress(0, 0);
  // The request is cleared before the engine may see the run, or its first poll would end it.
  context_.Engine.AutoAddStopRequest.store(false, std::memory_order_release);
  context_.Engine.SetAutoAddRunning(true);
  view_.RunningChanged();
  return true;
}

void RemoteRegistration::Stop(StopSender sender) {
  if (!Running() || stopping_) return;
  // The question is modal while hand-overs go on: the automatic stop may come first.
  if (sender == StopSender::Operator &&
      (!view_.AskYesNo("Stop remote-add?") || !Running() || stopping_))
    return;
  stopping_ = true;
  if (sender == StopSender::Automatic) {
    // The engine is waiting for this very hand-over to return.
    context_.Engine.SetAutoAddRunning(false);
  } else {
    context_.Engine.AutoAddStopRequest.store(true, std::memory_order_release);
    stopWaiting_ = true;
    view_.StopWaitChanged();
    // The engine ends the run after its next poll, which may hand over a registration first.
    view_.WaitUntil([this] { return !Running(); });
    stopWaiting_ = false;
    view_.StopWaitChanged();
  }
  context_.Link.AcknowledgeUnit(0);
  table_.First();
  stopping_ = false;
  view_.RunningChanged();
}

void RemoteRegistration::AddRegisteredUnit(std::uint32_t unitAddress) {
  if (ExpectedCount != 0 && ContactedCount >= ExpectedCount) return;
  // The link reads 24-bit addresses; anything else is no unit and gets no row.
  if (!OnAirUnitID(unitAddress)) return;
  const auto unit = static_cast<std::int32_t>(unitAddress);
  if (table_.Locate(TestTable::DelegateUnitID, unit)) {
    view_.Registered(unitAddress, std::nullopt);  // left as it is, whatever its seat
  } else if (!seatLeft_) {
    view_.ShowTableError("No seat number is left above " + std::to_string(NextSeatNumber) +
                         " for unit " + std::to_string(unitAddress));
  } else if (table_.Insert() && table_.SetInteger(TestTable::SeatNumber, NextSeatNumber) &&
             table_.SetInteger(TestTable::DelegateUnitID, unit) &&
             table_.SetText(TestTable::TestThisUnit, "Yes") && table_.Post()) {
    view_.Registered(unitAddress, NextSeatNumber);
    if (NextSeatNumber == std::numeric_limits<std::int32_t>::max())
      seatLeft_ = false;
    else
      ++NextSeatNumber;
  } else {
    view_.ShowTableError(table_.ErrorText());
    // A refused row left pending would block every later registration and the grid.
    table_.Cancel();
  }
  ++ContactedCount;
  ShowCount();
  if (ExpectedCount != 0 && ContactedCount >= ExpectedCount) Stop(StopSender::Automatic);
}

bool RemoteRegistration::CloseQuery() {
  if (stopWaiting_) return false;
  return !(ModeOn() && Running()) || view_.AskYesNo("Auto-adding is running, cancel and exit?");
}

void RemoteRegistration::Close() {
  Stop(StopSender::None);
  if (ModeOn()) LeaveMode();
}

void RemoteRegistration::ShowCount() {
  view_.ShowContactedCount(ContactedCount);
}

}  // namespace vl
