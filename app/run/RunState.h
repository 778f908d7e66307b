#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vl {

// The state of the signal level test, with the text the status bar shows for it.
enum RunState : std::int32_t {
  WaitingForStart = 0,
  TestRunning = 1,
  FinishingTest = 2,
  TestFailed = 3,
  TestDone = 4,
};

constexpr std::array<std::string_view, 5> RunStateTexts = {
    "Waiting for start", "Test running", "Finishing test...", "Test failed", "Test done"};

// Which controls of the main window are enabled in a run state. Printer-bound controls are
// enabled only when a printer exists.
struct ControlsEnabled {
  bool Settings;       // settings tool button and menu item
  bool DelegateUnits;  // test list editor tool button and menu item
  bool PrinterSettings;
  bool TestParameters;  // the units choice, the test time and the three number fields
  bool Start;
  bool Stop;
  bool Print;
  bool ExportAndClear;
  bool UnitChoice;  // raw volts or microvolts
  bool MuteInputs;  // the four mute level edits and "Set"

  bool operator==(const ControlsEnabled&) const = default;
};

// The enabling table; nothing for a state outside 0..4 (the controls keep what they have).
constexpr std::optional<ControlsEnabled> ControlsFor(std::int32_t runState, bool printers) {
  switch (runState) {
    case WaitingForStart:
    case TestFailed:
      return ControlsEnabled{true, true, printers, true, true, false, false, false, true, false};
    case TestRunning:
      return ControlsEnabled{false, false, false, false, false, true, false, false, true, false};
    case FinishingTest:
      return ControlsEnabled{false, false, false, false, false, false, false, false, false, false};
    case TestDone:
      return ControlsEnabled{false, false,    printers, false, false,
                             false, printers, true,     false, true};
    default:
      return std::nullopt;
  }
}

}  // namespace vl
