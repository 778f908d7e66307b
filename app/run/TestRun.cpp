/*
 * Drives a signal level test. A start first checks that the test table has room for results and
 * that the CU answers, then samples the CU's four channels one after another, and then measures
 * the online seats pass after pass. Each engine hand-over re-enters HandleCuLevelResult or
 * HandleUnitResult, which store the result and start the next step. The state they share is rows_,
 * currentRow_, pass_, cuChannelIndex_ and runState_. FinishTest judges the run, writes the results
 * to the table, and then archives the test and keeps the room record.
 */
#include "TestRun.h"

#include <algorithm>
#include <map>

#include "LevelFormat.h"
#include "TestHistory.h"
#include "TestTable.h"
#include "TestTime.h"

namespace vl {

namespace {

constexpr std::array<const char*, 4> ChannelTexts = {"Audio channel 1", "Audio channel 2",
                                                     "Audio channel 3", "Data channel"};
constexpr const char* EmptyField = "- - - - ";

// Caps a mean so it fits one step byte; a mean of 300 becomes 255.
std::uint8_t MeanStep(const LevelStatistics& l) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(l.Mean, 255));
}

// One pass's record of a unit: the means of the four channels, then of the audio, data and battery
// levels, each capped to a byte.
PassLevels PassOf(const UnitMeasurementResult& r, std::int32_t pass) {
  return {pass,
          {MeanStep(r.ChannelLevels[0]), MeanStep(r.ChannelLevels[1]), MeanStep(r.ChannelLevels[2]),
           MeanStep(r.ChannelLevels[3]), MeanStep(r.AudioLevel), MeanStep(r.DataLevel),
           MeanStep(r.Battery)}};
}

}  // namespace

TestRun::TestRun(sercomm& link, MeasEngine& engine, CuContactState& contact, TestRunView& view,
                 TestParameters& parameters, const Clock& clock)
    : link_(link),
      engine_(engine),
      contact_(contact),
      view_(view),
      parameters_(parameters),
      clock_(clock) {}

void TestRun::SetRunState(std::int32_t state) {
  runState_ = state;
  // The clock ticks only while TestTimeTick has a time to advance.
  engine_.SetTestClockRunning(state == TestRunning || state == FinishingTest);
}

// Rebuilds rows_ from the test table. Rows without a delegate unit are skipped; with TestWhat
// other than 0, only rows marked "Yes" are taken; and IDs that do not pass OnAirUnitID go to
// offAirSeats_ instead. With TestWhat 2 no rows are listed.
void TestRun::BuildTestList() {
  rows_.clear();
  offAirSeats_.clear();
  emptyListText_.clear();
  if (parameters_.TestWhat == 2) {
    view_.RowsChanged();
    return;
  }
  // These two flags choose which of the three empty-list texts explains why nothing is tested.
  bool anyUnit = false;
  bool anyTaken = false;
  for (const TestRunTable::Listed& r :
       table_ ? table_->Rows() : std::vector<TestRunTable::Listed>{}) {
    if (r.DelegateUnitID == 0) continue;
    anyUnit = true;
    if (parameters_.TestWhat != 0 && r.TestThisUnit != "Yes") continue;
    anyTaken = true;
    // Only the low 24 bits would reach the air: another unit, or every unit at once.
    if (!OnAirUnitID(r.DelegateUnitID)) {
      offAirSeats_.push_back(r.SeatNumber);
      continue;
    }
    ResultRow row;
    row.SeatNumber = r.SeatNumber;
    row.DelegateUnitID = r.DelegateUnitID;
    rows_.push_back(row);
  }
  if (rows_.empty())
    emptyListText_ = !anyUnit    ? "No unit to test: the test list holds no delegate unit."
                     : !anyTaken ? "No unit to test: no unit on the test list is marked \"Yes\"."
                                 : "No unit to test: no unit on the test list has a delegate unit "
                                   "ID within 1.." +
                                       std::to_string(MaxDelegateUnitID) + ".";
  // currentRow_ equal to the size means no current row, which StatusText reads as not measuring a
  // seat.
  currentRow_ = rows_.size();
  view_.RowsChanged();
}

// Names at most ten seats; with 13 off-air seats, the list ends with "and 3 more".
std::string TestRun::OffAirText() const {
  if (offAirSeats_.empty()) return {};
  constexpr std::size_t Named = 10;
  std::string seats;
  for (std::size_t i = 0; i < offAirSeats_.size() && i < Named; ++i)
    seats += (i ? ", " : "") + std::to_string(offAirSeats_[i]);
  if (offAirSeats_.size() > Named)
    seats += " and " + std::to_string(offAirSeats_.size() - Named) + " more";
  const bool one = offAirSeats_.size() == 1;
  return (one ? "Seat " : "Seats ") + seats + (one ? " is" : " are") +
         " not tested: the delegate unit ID is outside 1.." + std::to_string(MaxDelegateUnitID) +
         ".";
}

// Groups the listed rows by delegate unit ID, in ascending ID order. A unit on two or more seats
// gets one line, for example "Delegate unit 5 is on seats 4, 7 and 9: one unit answers for all of
// them."
std::string TestRun::SharedUnitsText() const {
  std::map<std::int32_t, std::vector<std::int32_t>> seatsOfUnit;
  for (const ResultRow& row : rows_) seatsOfUnit[row.DelegateUnitID].push_back(row.SeatNumber);
  std::string text;
  for (const auto& [unit, seats] : seatsOfUnit) {
    if (seats.size() < 2) continue;
    text += (text.empty() ? "" : "\r\n") + std::string("Delegate unit ") + std::to_string(unit) +
            " is on seats";
    for (std::size_t i = 0; i < seats.size(); ++i)
      text += (i == 0 ? " " : i + 1 == seats.size() ? " and " : ", ") + std::to_string(seats[i]);
    text +=
        seats.size() == 2 ? ": one unit answers for both." : ": one unit answers for all of them.";
  }
  return text;
}

void TestRun::StartSignalLevelTestButtonClick() {
  // Before the port is opened: a test whose results cannot be kept is not begun.
  startRefusedByTable_ = false;
  if (table_) {
    if (const std::string refusal = table_->CheckRoomForResults(); !refusal.empty()) {
      startRefusedByTable_ = true;
      view_.ShowTableError(refusal + "\r\nThe test is not started: its results could not be kept.");
      return;
    }
  }
  resendsAtStart_ = link_.ResendCount();  // the contact check is part of the test
  if (const std::string offAir = OffAirText(); !offAir.empty())
    view_.ShowMessage(offAir, MessageWarning, ButtonsOk, 0);
  if (const std::string shared = SharedUnitsText(); !shared.empty())
    view_.ShowMessage(shared, MessageWarning, ButtonsOk, 0);
  // A failed contact check returns before any test state is reset.
  if (!CheckCuContact(link_, parameters_.Port, parameters_.OfflineCount, contact_, view_)) return;
  ShowMuteLevels();
  // With no rows, -1 selects no row for the details.
  view_.SetDuDetailsRow(rows_.empty() ? -1 : 0);
  testStartTick_ = clock_.Now();
  // Seconds become milliseconds, widened to Tick before the multiplication.
  engine_.UnitReportTimeout = static_cast<Tick>(parameters_.ReportTimeoutSeconds) * 1000;
  StartTest();
}

// Resets the per-test state; each row keeps its seat and unit but loses its results.
// cuChannelIndex_ starts at -1, so the first HandleCuLevelResult takes no result and starts
// channel 0.
void TestRun::StartTest() {
  for (int c = 0; c < 4; ++c) view_.ShowNoiseLevel(c, EmptyField);
  elapsed_ = 0;
  startedAt_ = std::chrono::system_clock::now();
  pass_ = 0;
  cuSampled_ = {};
  if (!rows_.empty()) {
    for (ResultRow& row : rows_) {
      ResultRow fresh;
      fresh.SeatNumber = row.SeatNumber;
      fresh.DelegateUnitID = row.DelegateUnitID;
      row = fresh;
    }
    view_.RowsChanged();
    currentRow_ = rows_.size() - 1;  // the first advance wraps to the first row
  }
  cuChannelIndex_ = -1;
  cutShort_ = false;
  resultsWriteError_.clear();
  roomOnPaper_.clear();
  SetRunState(TestRunning);
  measuringSeats_ = false;
  UpdateStatusBar();
  view_.ControlsChanged();
  unitMeasurementStarted_ = false;
  HandleCuLevelResult();
}

// Runs at the start and on each CU sampling hand-over. It stores the finished channel's levels and
// starts the next channel; after channel 3 it either finishes, samples again (CU only), or moves
// on to the seats.
void TestRun::HandleCuLevelResult() {
  // The unit sequence's own samplings are handed over too; they are not this test's.
  if (engine_.UnitMeasurementRunning()) return;
  view_.ShowStatus(4, "");
  for (;;) {
    if (cuChannelIndex_ >= 0) {
      const CuLevelResult& r = engine_.CuLevel();
      // A failed sampling ends the test, marked as failed unless it was cut short.
      if (r.ResultCode != ResultOk) {
        if (EndIfCuLost()) return;
        if (!cutShort_) SetRunState(TestFailed);
        FinishTest();
        return;
      }
      cuLevels_[static_cast<std::size_t>(cuChannelIndex_)] = {r.Level.Max, r.Level.Min,
                                                              r.Level.Mean};
      cuSampled_[static_cast<std::size_t>(cuChannelIndex_)] = true;
      ShowNoiseLevel(static_cast<std::size_t>(cuChannelIndex_));
      view_.CuLevelsChanged();
    }
    ++cuChannelIndex_;
    // Channels 0 to 3 are sampled in turn; reaching 4 ends the CU phase.
    if (cuChannelIndex_ < 4) break;
    // A Stop during the CU phase takes effect only here, after all four channels, and finishes
    // without measuring a seat.
    if (runState_ != TestRunning) {
      FinishTest();
    } else if (parameters_.TestWhat == 2) {
      cuChannelIndex_ = -1;  // only the CU: sample the four channels again until Stop
      continue;
    } else if (!rows_.empty()) {
      measuringSeats_ = true;
      HandleUnitResult();
    } else {
      FinishTest();
    }
    return;
  }
  view_.ShowStatus(4, ChannelTexts[static_cast<std::size_t>(cuChannelIndex_)]);
  engine_.StartCuLevelSampling(static_cast<std::uint8_t>(cuChannelIndex_),
                               static_cast<std::uint32_t>(parameters_.SampleCount));
}

// Takes the result of the unit just measured, unless this is the first call or the result was cut
// short, and then starts the next unit or finishes. The first call comes from the CU phase and
// only marks the unit phase begun.
void TestRun::HandleUnitResult() {
  view_.ShowStatus(4, "");
  if (!unitMeasurementStarted_) {
    unitMeasurementStarted_ = true;
  } else if (!UnitResultCutShort()) {
    const UnitMeasurementResult& r = engine_.UnitResult();
    ResultRow& row = rows_[currentRow_];
    row.LastResultCode = r.ResultCode;
    row.AnsweredBy =
        r.ResultCode == ResultWrongUnit ? static_cast<std::int32_t>(r.ForeignReporter) : 0;
    // No answers count towards OfflineCount; with OfflineCount 3, the third marks the seat
    // offline, and later passes skip it.
    if (r.ResultCode == ResultNoAnswer) {
      if (++row.NoContactCount >= parameters_.OfflineCount) row.UnitStatus = UnitOffline;
      view_.RowsChanged();
    } else if (r.ResultCode == ResultOk) {
      MergeUnitResult(row, r, contact_.DuMeasurementsSupported);
      row.Passes.push_back(PassOf(r, pass_));
      view_.RowsChanged();
    }
  }
  if (EndIfCuLost()) return;
  if (runState_ != TestRunning) {
    FinishTest();
    return;
  }
  StartNextUnit();
}

// Moves to the next online seat, wrapping around to start a new pass. A second wrap within one
// call means no seat is online, so the test finishes.
void TestRun::StartNextUnit() {
  bool wrapped = false;
  for (;;) {
    ++currentRow_;
    if (currentRow_ >= rows_.size()) {
      // The time is looked at from the end of the first pass on: every test measures each
      // unit at least once, however long its CU phase took.
      if (wrapped || (pass_ > 0 && elapsed_ >= parameters_.MaxTestTime)) {
        FinishTest();
        return;
      }
      wrapped = true;
      currentRow_ = 0;
      ++pass_;
    }
    if (rows_[currentRow_].UnitStatus == UnitOnline) break;
  }
  // The seat's name follows at once, not at the next tick, so the panel never names the last one.
  view_.ShowStatus(3, StatusText(3));
  link_.AcknowledgeUnit(0);
  link_.SetUnitMode(0, 0);
  if (EndIfCuLost()) return;
  engine_.StartUnitMeasurement(static_cast<std::uint32_t>(rows_[currentRow_].DelegateUnitID));
}

// True when the link reports the CU lost: the test is then failed, finished and the loss shown,
// and the caller must return at once.
bool TestRun::EndIfCuLost() {
  if (!link_.CuLost()) return false;
  SetRunState(TestFailed);
  FinishTest();
  view_.ShowMessage(LostContactText(link_), MessageStop, ButtonsOk, 0);
  return true;
}

// A failure in writing the results, archiving or keeping the room record is shown, but the steps
// after it still run.
void TestRun::FinishTest() {
  // A unit with a result of any kind was measured; a test stopped before the first of them
  // gives no record of any seat.
  const bool noneMeasured = !rows_.empty() && std::ranges::none_of(rows_, [](const ResultRow& r) {
    return r.ContactCount > 0 || r.NoContactCount > 0 || r.LastResultCode != ResultOk;
  });
  // An empty rows_ list never counts as none measured, so a test with no seats can still end as
  // done.
  const bool failedBefore = runState_ == TestFailed;
  SetRunState(failedBefore || noneMeasured ? TestFailed : TestDone);
  UpdateStatusBar();
  if (table_) {
    std::size_t next = 0;
    // The table is walked in its own order and matched to rows_ in order. A seat gets results only
    // when it is the next listed one, so rows_ must keep the table's order; any other seat is
    // marked not to print.
    resultsWriteError_ = table_->WriteResults([&](std::int32_t seat, TableResults& results) {
      if (next >= rows_.size() || rows_[next].SeatNumber != seat) return false;
      results = ResultTexts(rows_[next++], parameters_.Raw, contact_.CuContactEstablished.load(),
                            contact_.DuMeasurementsSupported);
      return true;
    });
  }
  // A write failure turns even a completed test into a failed one.
  if (!resultsWriteError_.empty()) {
    SetRunState(TestFailed);
    UpdateStatusBar();
  }
  currentRow_ = rows_.empty() ? 0 : rows_.size();
  // Worked out before the archive and the room record, which are both given this run.
  roomOnPaper_ = roomRecord_ ? roomRecord_->RoomOnPaper(*this) : std::string();
  // After the results are written, so a failed archive never costs them.
  if (history_) {
    const std::string error = history_->Archive(
        ArchivedTestOf(*this, link_.Identity(), contact_, parameters_, history_->Thresholds));
    if (!error.empty()) view_.ShowMessage(error, MessageWarning, ButtonsOk, 0);
  }
  roomRecordError_ = roomRecord_ ? roomRecord_->Keep(*this, link_.Identity()) : std::string();
  if (!roomRecordError_.empty()) view_.ShowMessage(roomRecordError_, MessageWarning, ButtonsOk, 0);
  view_.ControlsChanged();
  // The no-unit message is shown only when this finish is what failed the test.
  if (noneMeasured && !failedBefore)
    view_.ShowMessage(NoUnitMeasuredText, MessageStop, ButtonsOk, 0);
  if (!resultsWriteError_.empty())
    view_.ShowTableError(resultsWriteError_ +
                         "\r\nThe results of this test are not in the test table: " +
                         view_.WhereResultsStay() + ", but cannot be printed or exported.");
}

// Only marks the test as finishing. The CU phase still samples its remaining channels, while the
// seat phase finishes after the unit being measured hands over.
void TestRun::StopSignalLevelTestButtonClick(bool ask) {
  if (ask && view_.ShowMessage("Stop test?", MessageQuestion, ButtonsYesNo, 1) != IdYes) return;
  // The box is modal while hand-overs go on: the test may have finished meanwhile.
  if (runState_ != TestRunning) return;
  SetRunState(FinishingTest);
  UpdateStatusBar();
  view_.ControlsChanged();
}

// A failed result counts as cut short unless it is a no answer or a wrong unit while the test was
// not cut short and the CU is not lost; only those are kept.
bool TestRun::UnitResultCutShort() const {
  const RequestResult r = engine_.UnitResult().ResultCode;
  if (r == ResultOk) return false;
  return cutShort_ || link_.CuLost() || (r != ResultNoAnswer && r != ResultWrongUnit);
}

// Stops the engine and link at once and, if the test is still running, moves it to FinishingTest
// so the next hand-over finishes it. Does nothing outside a test.
void TestRun::CutShort() {
  if (runState_ != TestRunning && runState_ != FinishingTest) return;
  cutShort_ = true;
  engine_.CutShort();
  link_.CutShort();
  if (runState_ == TestRunning) StopSignalLevelTestButtonClick(false);
}

// Takes the CU offline and shows what stays changed if that fails. It then clears every shown
// level and rebuilds the test list from the table for a new test.
void TestRun::ResetResultButtonClick(bool ask) {
  if (ask && view_.ShowMessage("Clear test results?", MessageQuestion, ButtonsYesNo, 1) != IdYes)
    return;
  if (TakeCuOffline(link_, contact_.CuContactEstablished) != ResultOk) {
    const std::string changed = StaysChangedText(link_);
    view_.ShowMessage("Off-line failed!" + (changed.empty() ? "" : "\r\n" + changed),
                      MessageInformation, ButtonsOk, 0);
  }
  view_.HideDetails();
  cuSampled_ = {};
  roomOnPaper_.clear();
  for (int c = 0; c < 4; ++c) {
    view_.ShowNoiseLevel(c, EmptyField);
    view_.ShowMuteLevel(c, EmptyField, EmptyField);
  }
  view_.ShowVersions("- - -", "- - -", "- - -", "- - -");
  SetRunState(WaitingForStart);
  UpdateStatusBar();
  BuildTestList();
  view_.ControlsChanged();
}

// The clock runs on past the test time while the pass in progress is finished, so the operator
// sees how long the test really takes.
void TestRun::TestTimeTick() {
  if (runState_ != TestRunning && runState_ != FinishingTest) return;
  // Ticks are milliseconds, so 61,500 ticks show as 61 s.
  elapsed_ = TicksSince(testStartTick_, clock_.Now()) / 1000;
  UpdateStatusBar();
}

// Panel 0 is the unit count, 1 the run state, 2 the time, and any other the current activity.
std::string TestRun::StatusText(int panel) const {
  switch (panel) {
    case 0:
      if (rows_.empty()) return "No test units";
      return rows_.size() == 1 ? "1 test unit" : std::to_string(rows_.size()) + " test units";
    case 1:
      // runState_ is used directly as an index into RunStateTexts.
      return std::string(RunStateTexts[static_cast<std::size_t>(runState_)]);
    case 2:
      return "Time: " + FormatTestTime(elapsed_);
    default:
      if (runState_ != TestRunning && runState_ != FinishingTest) return "";
      if (!measuringSeats_ || currentRow_ >= rows_.size()) return "Measuring CU levels";
      // Past the test time, the text counts what is left of the pass: the online seats from the
      // current one to the end.
      if (runState_ == TestRunning && elapsed_ >= parameters_.MaxTestTime) {
        const auto toGo =
            std::count_if(rows_.begin() + static_cast<std::ptrdiff_t>(currentRow_), rows_.end(),
                          [](const ResultRow& r) { return r.UnitStatus == UnitOnline; });
        return "Finishing the pass: " + std::to_string(toGo) + (toGo == 1 ? " seat" : " seats") +
               " to go";
      }
      return "Measuring seat " + std::to_string(rows_[currentRow_].SeatNumber) + " levels";
  }
}

void TestRun::UpdateStatusBar() {
  for (int panel = 0; panel < 4; ++panel) view_.ShowStatus(panel, StatusText(panel));
}

void TestRun::ShowNoiseLevel(std::size_t channel) {
  view_.ShowNoiseLevel(static_cast<int>(channel),
                       FormatLevel(static_cast<int>(cuLevels_[channel][2]), parameters_.Raw,
                                   contact_.CuContactEstablished.load()));
}

void TestRun::SelectResultUnitRadioGroupClick() {
  // Only while running are the mute fields redrawn here; ShowMuteLevels reads from the CU only
  // outside a running test.
  if (runState_ == TestRunning) ShowMuteLevels();
  // The noise fields follow the unit as the mute fields and the grid do; a channel not sampled
  // keeps its placeholder.
  for (std::size_t c = 0; c < cuSampled_.size(); ++c)
    if (cuSampled_[c]) ShowNoiseLevel(c);
  view_.RowsChanged();
}

ChannelNoise TestRun::CuNoise() const {
  return NoiseHeard(cuLevels_, cuSampled_);
}

TestConditions TestRun::Conditions() const {
  return {CuNoise(), MuteLevelsHeard(muteLevels_, muteRead_), contact_.DuMeasurementsSupported};
}

void TestRun::ShowMuteLevels() {
  // Outside a running test the levels are read again and muteRead_ records whether that read
  // succeeded; during a test, the last values read are shown.
  if (runState_ != TestRunning) muteRead_ = link_.ReadMuteLevels(muteLevels_) == ResultOk;
  const bool contact = contact_.CuContactEstablished.load();
  for (int c = 0; c < 4; ++c) {
    const int step = muteLevels_[static_cast<std::size_t>(c)];
    // The edit always holds volts; the placeholder reads as 0.
    double volts = 0;
    if (!ParseVolts(FormatLevel(step, true, contact), volts)) volts = 0;
    view_.ShowMuteLevel(c, FormatLevel(step, parameters_.Raw, contact), FormatVolts(volts));
  }
}

// Sets the mute level of each channel that has a text, after the operator confirms. Empty, "-",
// unparsable or out-of-range texts restore their edit. A valid value is stored in muteLevels_ even
// when sending it fails.
void TestRun::LevelChangeButtonClick(const std::array<std::optional<std::string>, 4>& changed) {
  if (view_.ShowMessage("Changing the factory default mute levels may set the system is a faulty "
                        "condition, continue anyway?",
                        MessageWarning, ButtonsYesNo, 0) != IdYes)
    return;
  bool failed = false;
  bool invalid = false;
  for (int c = 0; c < 4; ++c) {
    const auto& text = changed[static_cast<std::size_t>(c)];
    if (!text) continue;
    double volts = 0;
    // Accepted values run from 0 V up to, but not including, 5 V.
    if (*text != "" && *text != "-" && ParseVolts(*text, volts) && volts >= 0 && volts < 5) {
      // Just under 5 V rounds to 5.0f, step 256, which a byte would send as 0, the other extreme.
      const auto step =
          static_cast<std::uint8_t>(std::clamp(LevelToStep(static_cast<float>(volts)), 0, 255));
      muteLevels_[static_cast<std::size_t>(c)] = step;
      failed |= link_.SetMuteLevel(static_cast<std::uint32_t>(c), step) != ResultOk;
    } else {
      view_.RestoreMuteEdit(c);
      invalid = true;
    }
  }
  if (failed) view_.ShowMessage("Failed to set mute levels!", MessageStop, ButtonsOk, 0);
  if (invalid)
    view_.ShowMessage("One or more mute level values where invalid!", MessageStop, ButtonsOk, 0);
  if (!failed && !invalid)
    view_.ShowMessage("New mute levels successfully set", MessageInformation, ButtonsOk, 0);
  // Redraws all four fields, reading them back from the CU when no test is running.
  ShowMuteLevels();
}

}  // namespace vl
