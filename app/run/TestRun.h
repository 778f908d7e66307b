#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CuContact.h"
#include "MeasurementEngine.h"
#include "ResultRow.h"
#include "RunState.h"
#include "Verdict.h"

namespace vl {

class TestHistory;

// The test table as the test run reads and writes it.
class TestRunTable {
 public:
  struct Listed {
    std::int32_t SeatNumber;
    std::int32_t DelegateUnitID;
    std::string TestThisUnit;
  };
  virtual ~TestRunTable() = default;
  // Every row in key order, the current row kept.
  virtual std::vector<Listed> Rows() = 0;
  // One walk in key order, written as one: `results` fills the results of a seat on the list
  // and returns true, or returns false for a row that is not (it is hidden from the report).
  // All or nothing: the table's text when nothing was written, else empty.
  virtual std::string WriteResults(
      const std::function<bool(std::int32_t seat, TableResults&)>& results) = 0;
  // Whether the table can take a test's results now; empty, or the table's reason.
  virtual std::string CheckRoomForResults() = 0;
};

// What the test run shows; the main window, the CLI and the tests each implement it.
class TestRunView : public CuContactView {
 public:
  virtual void ShowNoiseLevel(int channel, const std::string& text) = 0;
  // The read-only mute field's text, and the text the mute level edit is filled with (which
  // clears its change flag).
  virtual void ShowMuteLevel(int channel, const std::string& text, const std::string& edit) = 0;
  // Puts the edit back to the value it had when it took the focus.
  virtual void RestoreMuteEdit(int channel) = 0;
  virtual void ShowStatus(int panel, const std::string& text) = 0;
  virtual void RowsChanged() = 0;      // the grid and the unit details
  virtual void CuLevelsChanged() = 0;  // the CU details
  virtual void ControlsChanged() = 0;  // UpdateControls for the new run state
  virtual void HideDetails() = 0;
  virtual void SetDuDetailsRow(int row) = 0;
  // A refusal of the test table, in its own words.
  virtual void ShowTableError(const std::string& text) {
    ShowMessage(text, MessageStop, ButtonsOk, 0);
  }
  // Where the results of a test the table refused can still be seen.
  virtual std::string WhereResultsStay() const {
    return "they stay on the screen until the next test";
  }
};

// The operator's choices, read at the moment they are needed.
struct TestParameters {
  int TestWhat = 1;  // 0 all, 1 selected, 2 only the CU
  int SampleCount = 4;
  int OfflineCount = 4;
  int ReportTimeoutSeconds = 4;
  std::uint32_t MaxTestTime = 3600;
  bool Raw = true;
  PortChoice Port;
};

// What else a finished test leaves behind, after the table and the archive: the room map as the
// test left it (room/, LastTestRoom). The window and the CLI give the run the same one.
class TestRun;
class FinishedTestRecord {
 public:
  virtual ~FinishedTestRecord() = default;
  // The room as the test leaves it, placed for paper: "seat,x,y" lines; empty for none.
  virtual std::string RoomOnPaper(const TestRun& run) = 0;
  // Empty when kept; otherwise why not. `cu` is the CU the test ran on.
  virtual std::string Keep(const TestRun& run, const CuIdentity& cu) = 0;
};

// The signal level test: the test list, the CU phase, the units pass after pass, off-line
// detection, Stop, Clear, and the results written into the test table.
class TestRun {
 public:
  TestRun(sercomm& link, MeasEngine& engine, CuContactState& contact, TestRunView& view,
          TestParameters& parameters, const Clock& clock = Clock::System());

  // The table is absent when it could not be opened; the list is then empty.
  void SetTable(TestRunTable* table) { table_ = table; }
  // Where every finished test is kept; none when the archive could not be opened.
  void SetHistory(TestHistory* history) { history_ = history; }
  void SetRoomRecord(FinishedTestRecord* record) { roomRecord_ = record; }

  // The units on the list: every row with a unit, or only those marked "Yes"; a unit whose
  // identity cannot go on the air is left out and named at Start.
  void BuildTestList();
  // Why the list is empty although units were asked for; empty otherwise.
  const std::string& EmptyListText() const { return emptyListText_; }
  // The seats left out for their unit identity; empty when there are none.
  std::string OffAirText() const;
  // The units on the list at more than one seat, with their seats; empty when there are none.
  std::string SharedUnitsText() const;
  // The Start button: contact check, mute levels, then the CU phase.
  void StartSignalLevelTestButtonClick();
  void StartTest();
  void HandleCuLevelResult();
  void HandleUnitResult();
  void FinishTest();
  // `ask` when the operator pressed the button; false when the window closes.
  void StopSignalLevelTestButtonClick(bool ask);
  // The program stops at once (a signal): the measurement in progress is cut short and is not
  // its unit's result; the test then finishes as after a confirmed Stop.
  void CutShort();
  // Whether the engine's unit result at hand was cut short by the CU or the link (a request the
  // CU did not answer, a lost CU) or by CutShort: it says nothing of the unit, and
  // HandleUnitResult leaves the row as it was. Only a success, a unit that did not report and
  // another unit reporting are the unit's own.
  bool UnitResultCutShort() const;
  void ResetResultButtonClick(bool ask);
  void TestTimeTick();
  // The unit switch: the mute levels again while the test runs, the CU noise fields and the rows
  // in the new unit.
  void SelectResultUnitRadioGroupClick();
  void ShowMuteLevels();
  // "Set": the changed mute level edits (their texts; nothing for an unchanged one).
  void LevelChangeButtonClick(const std::array<std::optional<std::string>, 4>& changed);
  // Panels 0..3 of the status bar. Once the test time is over, panel 3 counts the seats the pass
  // in progress has yet to measure.
  void UpdateStatusBar();
  std::string StatusText(int panel) const;

  std::int32_t RunState() const { return runState_; }
  const std::vector<ResultRow>& Rows() const { return rows_; }
  std::uint32_t ElapsedTestTime() const { return elapsed_; }
  // The link's resends since this test's Start, its contact check included.
  std::uint32_t Resends() const { return link_.ResendCount() - resendsAtStart_; }
  std::chrono::system_clock::time_point StartedAt() const { return startedAt_; }
  // Max, Min, Mean in steps per CU channel.
  const std::array<std::array<std::uint32_t, 3>, 4>& CuChannelLevels() const { return cuLevels_; }
  const std::array<std::uint8_t, 4>& MuteLevels() const { return muteLevels_; }
  // Whether the CU answered the last reading of its mute levels.
  bool MuteLevelsRead() const { return muteRead_; }
  ChannelNoise CuNoise() const;
  const std::array<bool, 4>& CuSampled() const { return cuSampled_; }
  // The room of the last finished test on paper ("seat,x,y" lines); empty without one.
  const std::string& RoomOnPaper() const { return roomOnPaper_; }
  // What this test's seats are judged by: its noise, the mute levels, the firmware's support.
  TestConditions Conditions() const;
  // The row of the unit being measured; none outside the units' phase of a running test.
  std::optional<std::size_t> MeasuredRow() const {
    const bool running = runState_ == TestRunning || runState_ == FinishingTest;
    if (!running || !measuringSeats_ || currentRow_ >= rows_.size()) return std::nullopt;
    return currentRow_;
  }
  // Why the results of the last finished test are not in the test table; empty when they are.
  // A report then has no rows of this test to show, only those of an earlier one.
  const std::string& ResultsWriteError() const { return resultsWriteError_; }
  // Start was refused because the table could not take the results; nothing else was done.
  bool StartRefusedByTable() const { return startRefusedByTable_; }
  // Why the room of the last finished test was not kept; empty when it was.
  const std::string& RoomRecordError() const { return roomRecordError_; }

  // Why a test with units to test failed without measuring any.
  static constexpr const char* NoUnitMeasuredText = "No unit was measured.";

 private:
  void SetRunState(std::int32_t state);
  // The CU stopped answering (the link lost it): the test ends as failed, its results written.
  bool EndIfCuLost();
  void StartNextUnit();
  // A sampled channel's mean in the noise field, in the chosen unit.
  void ShowNoiseLevel(std::size_t channel);

  sercomm& link_;
  MeasEngine& engine_;
  CuContactState& contact_;
  TestRunView& view_;
  TestParameters& parameters_;
  const Clock& clock_;
  TestRunTable* table_ = nullptr;
  TestHistory* history_ = nullptr;
  FinishedTestRecord* roomRecord_ = nullptr;

  std::int32_t runState_ = WaitingForStart;
  std::vector<ResultRow> rows_;
  std::size_t currentRow_ = 0;  // rows_.size() is the end
  std::array<std::array<std::uint32_t, 3>, 4> cuLevels_{};
  std::array<bool, 4> cuSampled_{};  // in this test
  std::array<std::uint8_t, 4> muteLevels_{};
  bool muteRead_ = false;
  int cuChannelIndex_ = -1;
  bool measuringSeats_ = false;
  bool unitMeasurementStarted_ = false;
  bool cutShort_ = false;
  std::uint32_t elapsed_ = 0;
  Tick testStartTick_ = 0;
  std::uint32_t resendsAtStart_ = 0;
  std::chrono::system_clock::time_point startedAt_;
  std::int32_t pass_ = 0;
  std::string seatPanel_;
  std::string resultsWriteError_;
  std::string roomRecordError_;
  bool startRefusedByTable_ = false;
  std::string roomOnPaper_;
  std::vector<std::int32_t> offAirSeats_;  // left out of the list
  std::string emptyListText_;
};

}  // namespace vl
