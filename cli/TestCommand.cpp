/*
 * Runs a signal level test from the command line and prints its results. RunTestCommand parses
 * options into TestParameters, opens the test table, the saved thresholds and the history, and
 * wires a TestRun to a CuSession and to TerminalView, which prints messages and a live status line
 * on standard error. Session callbacks forward CU levels, time ticks and unit results to the run.
 * The session is served until the run ends or Ctrl+C comes. The results are then judged into
 * verdicts and printed as a grid or JSON, reports are exported while the CU is still held, and
 * finally the CU is released. The free functions format verdicts, summaries and aligned text
 * columns.
 */
#include "TestCommand.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>

#include "CuSession.h"
#include "DataModule1.h"
#include "Json.h"
#include "LevelFormat.h"
#include "MapCommand.h"
#include "PathText.h"
#include "QRSignalLevelTest.h"
#include "ReportFile.h"
#include "RoomSeats.h"
#include "RoomStore.h"
#include "TestHistory.h"
#include "TestListTable.h"
#include "TestRun.h"
#include "TestTime.h"
#include "Verdict.h"

namespace vl::cli {

namespace {

// The test run's view on a terminal: messages on standard error, a live status line when it is a
// terminal, a line per finished unit.
class TerminalView final : public TestRunView {
 public:
  TerminalView(std::ostream& err, bool live) : err_(err), live_(live) {}

  // Printed through Line, so any live status line is cleared first.
  int ShowMessage(const std::string& text, int, int buttons, int) override {
    Line("vlinstall-cli: " + OneLine(text));
    // Nobody is asked: questions go on as after OK or Yes.
    return buttons == ButtonsYesNo || buttons == ButtonsYesNoCancel ? IdYes : IdOk;
  }
  void ShowTableError(const std::string& text) override { Line("vlinstall-cli: " + OneLine(text)); }
  std::string WhereResultsStay() const override { return "they are in this command's output"; }
  // Only the CU version is kept, for the JSON cu object; it stays "- - -" if no version is shown.
  void ShowVersions(const std::string& cu, const std::string&, const std::optional<std::string>&,
                    const std::optional<std::string>&) override {
    CuVersion = cu;
  }
  void ShowNoiseLevel(int, const std::string&) override {}
  void ShowMuteLevel(int, const std::string&, const std::string&) override {}
  void RestoreMuteEdit(int) override {}
  // panel must be 0 to 4. Every panel's text is stored, but only panels 1 to 4 make up the live
  // line, which is drawn only when live_ is set.
  void ShowStatus(int panel, const std::string& text) override {
    status_[static_cast<std::size_t>(panel)] = text;
    if (!live_) return;
    ClearLine();
    std::string line = status_[1] + "  " + status_[2] + "  " + status_[3] + "  " + status_[4];
    err_ << line << std::flush;
    // shown_ records the printed width, so ClearLine can blank exactly that many characters.
    shown_ = line.size();
  }
  void RowsChanged() override {}
  void CuLevelsChanged() override {}
  void ControlsChanged() override {}
  void HideDetails() override {}
  void SetDuDetailsRow(int) override {}

  // The live line is cleared first, so a message never shares a line with the status.
  void Line(const std::string& text) {
    ClearLine();
    err_ << text << "\n";
  }
  // Does nothing when no status is shown, which is always the case when standard error is not a
  // terminal.
  void ClearLine() {
    if (shown_ == 0) return;
    err_ << "\r" << std::string(shown_, ' ') << "\r";
    shown_ = 0;
  }

  std::string CuVersion = "- - -";

 private:
  std::ostream& err_;
  const bool live_;
  std::array<std::string, 5> status_;
  std::size_t shown_ = 0;
};

// All four values arrive already formatted, so the JSON carries them as strings.
std::string LevelJson(const std::string& min, const std::string& max, const std::string& mean,
                      const std::string& mute) {
  return JsonObject().Add("min", min).Add("max", max).Add("mean", mean).Add("mute", mute).Text();
}

}  // namespace

// Reasons become a JSON string array. Each channel's margin is its FormatDb text, or null when the
// verdict holds no margin for that channel.
void AddVerdictJson(JsonObject& o, const UnitVerdict& v) {
  std::string reasons = "[";
  for (const std::string& reason : v.Reasons)
    reasons += (reasons.size() > 1 ? "," : "") + JsonString(reason);
  JsonObject margins;
  constexpr std::array<const char*, 4> keys = {"audio1", "audio2", "audio3", "data"};
  for (std::size_t c = 0; c < keys.size(); ++c)
    margins.AddRaw(keys[c], v.MarginsDb[c] ? FormatDb(*v.MarginsDb[c]) : "null");
  o.Add("verdict", VerdictText(v.Value))
      .AddRaw("reasons", reasons + "]")
      .AddRaw("margins_db", margins.Text());
}

// Gives the count of each verdict and every threshold under its name, so the JSON records which
// limits judged the run.
std::string SummaryJson(const VerdictSummary& s, const VerdictThresholds& t) {
  JsonObject thresholds;
  for (ThresholdField field : ThresholdFields)
    thresholds.AddRaw(ThresholdName(field), ThresholdText(ThresholdValue(t, field)));
  return JsonObject()
      .Add("pass", std::int64_t{s.Pass})
      .Add("weak", std::int64_t{s.Weak})
      .Add("fail", std::int64_t{s.Fail})
      .Add("not_tested", std::int64_t{s.NotTested})
      .AddRaw("thresholds", thresholds.Text())
      .Text();
}

// Maps weak to Verdict::Weak and fail to Verdict::Fail; any other value is a usage error.
Verdict ParseFailOn(const std::string& value) {
  if (value != "weak" && value != "fail") throw UsageError{"--fail-on takes weak or fail"};
  return value == "weak" ? Verdict::Weak : Verdict::Fail;
}

// Builds a header line and one line of 12 cells per row, then appends each extra column. An extra
// column must hold one entry per line, header included, as verdictColumn does with "Verdict"; at()
// throws otherwise.
void PrintGrid(std::ostream& out, const std::vector<ResultRow>& rows, bool raw, bool cuContact,
               bool duSupported, const std::vector<std::vector<std::string>>& extra) {
  std::vector<std::vector<std::string>> lines(rows.size() + 1);
  for (const char* title : GridTitles) lines[0].push_back(title);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int c = 0; c < 12; ++c)
      lines[r + 1].push_back(GridCellText(rows[r], c, raw, cuContact, duSupported));
  for (const auto& column : extra)
    for (std::size_t r = 0; r < lines.size(); ++r) lines[r].push_back(column.at(r));
  PrintColumns(out, lines);
}

// Each column is as wide as its widest cell. Cells are right-aligned unless left marks the column,
// and are separated by two spaces. For example, widths 4 and 3 with cells "12" and "ok" give "  12
// ok". lines must not be empty, and no line may have more cells than the first.
void PrintColumns(std::ostream& out, const std::vector<std::vector<std::string>>& lines,
                  const std::vector<bool>& left) {
  std::vector<std::size_t> width(lines[0].size());
  for (const auto& line : lines)
    for (std::size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
  for (const auto& line : lines) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c) {
      const std::string pad(width[c] - line[c].size(), ' ');
      const bool toLeft = c < left.size() && left[c];
      text += (c ? "  " : "") + (toLeft ? line[c] + pad : pad + line[c]);
    }
    // On an all-space line, find_last_not_of returns npos; npos + 1 wraps to 0 and the whole line
    // is erased.
    out << text.erase(text.find_last_not_of(' ') + 1) << "\n";
  }
}

int RunTestCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TestParameters parameters;
  LinkOptions options;
  std::vector<std::string> reports;
  std::optional<Verdict> failOn;
  try {
    options = ParseCommandLine(args, [&](const std::vector<std::string>& a, std::size_t& i) {
      // The lambda claims only this command's value options. Each needs a following value,
      // consumed with ++i.
      const std::string& name = a[i];
      if (name != "--what" && name != "--time" && name != "--samples" && name != "--timeout" &&
          name != "--unit" && name != "--report" && name != "--fail-on")
        return false;
      if (i + 1 >= a.size()) throw UsageError{name + " needs a value"};
      const std::string& value = a[++i];
      if (name == "--what") {
        // The choice's index is stored: all is 0, selected 1, cu 2. The tick handler below relies
        // on 2 meaning CU only.
        const std::vector<std::string> choices = {"all", "selected", "cu"};
        const auto found = std::find(choices.begin(), choices.end(), value);
        if (found == choices.end()) throw UsageError{"--what takes all, selected or cu"};
        parameters.TestWhat = static_cast<int>(found - choices.begin());
      } else if (name == "--time") {
        const std::int64_t seconds = ParseTestTime(value);
        if (seconds < 0) throw UsageError{"--time takes HH:MM:SS, not \"" + value + "\""};
        // --time is stored as whole seconds, the unit that ElapsedTestTime is compared against.
        parameters.MaxTestTime = static_cast<std::uint32_t>(seconds);
      } else if (name == "--samples") {
        parameters.SampleCount = ParseIntOption(name, value, 4, 20);
      } else if (name == "--timeout") {
        parameters.ReportTimeoutSeconds = ParseIntOption(name, value, 4, 20);
      } else if (name == "--fail-on") {
        failOn = ParseFailOn(value);
      } else if (name == "--unit") {
        if (value != "raw" && value != "uv") throw UsageError{"--unit takes raw or uv"};
        parameters.Raw = value == "raw";
      } else {
        if (!ReportFormatOf(QString::fromStdString(value)))
          throw UsageError{"--report writes .pdf, .rtf or .xls, not \"" + value + "\""};
        reports.push_back(value);
      }
      return true;
    });
    // --offline is parsed by ParseCommandLine; the test also requires at least 4.
    if (options.Offline < 4) throw UsageError{"--offline takes a whole number from 4 to 20"};
  } catch (const UsageError& e) {
    return UsageFailure(err, e, TestUsage);
  }
  // The run takes its offline count from the parsed link options.
  parameters.OfflineCount = options.Offline;

  TDM1 dataModule;
  if (!CreateDataModule(dataModule, err)) return ExitTable;
  TestListTable table(dataModule.TestTable);
  const VerdictThresholds thresholds = SavedVerdictThresholds();
  TestHistory history;
  history.Thresholds = thresholds;
  // A history that does not open is reported but does not stop the test; the run is then given no
  // history.
  const bool archived = history.Open(dataModule.WorkFolder / TestHistoryFile);
  if (!archived) err << "vlinstall-cli: " << HistoryUnavailableText(history) << "\n";

  CuSession session(options);
  parameters.Port = {session.Link().PortNumber, session.Link().PortDevice};
  TerminalView view(err, isatty(STDERR_FILENO) != 0);
  MeasEngine& engine = session.Engine();
  TestRun run(session.Link(), engine, session.Contact(), view, parameters);
  run.SetTable(&table);
  if (archived) run.SetHistory(&history);
  // Its write error is not fatal during the run; it is checked through RoomRecordError at the end
  // and turns the exit into ExitReport.
  LastTestRoom lastTestRoom(QString::fromStdString(PathUtf8(dataModule.WorkFolder)),
                            session.Contact(), parameters, thresholds, RoomRowLength());
  run.SetRoomRecord(&lastTestRoom);
  session.OnCuLevelResult = [&] { run.HandleCuLevelResult(); };
  session.OnTestTimeTick = [&] {
    run.TestTimeTick();
    // With only the CU there is no end of a pass: the time's end is a stop.
    if (parameters.TestWhat == 2 && run.RunState() == TestRunning &&
        run.ElapsedTestTime() >= parameters.MaxTestTime)
      run.StopSignalLevelTestButtonClick(false);
  };
  // The unit's line is printed before HandleUnitResult. The run's cut-short flag decides whether
  // it shows the request result or "cut short, not counted".
  session.OnUnitResult = [&] {
    const UnitMeasurementResult& r = engine.UnitResult();
    view.Line(
        "unit " + std::to_string(r.UnitAddress) + ": " +
        (run.UnitResultCutShort() ? "cut short, not counted" : RequestResultName(r.ResultCode)));
    run.HandleUnitResult();
  };

  // The list is built before the start. An empty-list note is printed, but the start is still
  // attempted.
  run.BuildTestList();
  if (!run.EmptyListText().empty()) view.Line("vlinstall-cli: " + run.EmptyListText());
  run.StartSignalLevelTestButtonClick();
  // A refused start is ExitTable if the table refused it, then ExitInterrupted after Ctrl+C, then
  // the port or contact status.
  if (run.RunState() != TestRunning) {
    view.ClearLine();
    if (run.StartRefusedByTable()) return ExitTable;
    if (Interrupted()) return ExitInterrupted;
    // The contact check has said why; a port that would not open left its reason.
    return session.Link().OpenErrorText().empty() ? int{ExitNoContact} : int{ExitPort};
  }
  if (Interrupted()) {  // Ctrl+C during the contact check
    // Contact was made but the run must not go on, so the CU is taken offline before the interrupt
    // status is returned.
    TakeCuOffline(session.Link(), session.Contact().CuContactEstablished);
    view.ClearLine();
    return ExitInterrupted;
  }
  // The first Ctrl+C stops the test at once: the measurement in progress is cut short (and not
  // counted), the results so far are written. A second one gives up on the CU (the link).
  const int seen = InterruptCount();
  const auto running = [&] {
    return run.RunState() == TestRunning || run.RunState() == FinishingTest;
  };
  session.Serve([&] { return !running() || InterruptCount() != seen; });
  // Still running here means the interrupt count changed. CutShort ends the measurement in
  // progress, and serving continues until the run leaves both running states.
  if (running()) {
    run.CutShort();
    session.Serve([&] { return !running(); });
  }
  view.ClearLine();

  const CuContactState& contact = session.Contact();
  // Contact is read once, so every level text in this output uses the same state.
  const bool contactNow = contact.CuContactEstablished.load();
  // Verdicts' Units follow the order of run.Rows(); the JSON rows, the Verdict column and the
  // --fail-on gate all rely on that.
  const RunVerdicts verdicts = JudgeRows(run.Rows(), run.Conditions(), thresholds);
  if (options.Json) {
    JsonObject cu;
    cu.Add("version", view.CuVersion)
        .Add("serial", SerialText(session.Link().Identity().CuSerialNumber))
        .AddBool("du_measurements", contact.DuMeasurementsSupported);
    std::string levels = "[";
    for (std::size_t c = 0; c < 4; ++c) {
      // ShownMinMax receives min then max from these entries and returns the pair to show for the
      // chosen unit.
      const auto& l = run.CuChannelLevels()[c];  // max, min, mean
      const auto text = [&](std::uint32_t step) {
        return FormatLevel(static_cast<int>(step), parameters.Raw, contactNow);
      };
      const auto [min, max] = ShownMinMax(l[1], l[0], parameters.Raw);
      levels +=
          (c ? "," : "") + LevelJson(text(min), text(max), text(l[2]), text(run.MuteLevels()[c]));
    }
    std::string rows = "[";
    for (std::size_t r = 0; r < run.Rows().size(); ++r) {
      const ResultRow& row = run.Rows()[r];
      const TableResults t =
          ResultTexts(row, parameters.Raw, contactNow, contact.DuMeasurementsSupported);
      JsonObject o;
      o.Add("seat", std::int64_t{row.SeatNumber})
          .Add("unit", std::int64_t{row.DelegateUnitID})
          .Add("status", t.Status)
          .Add("contact", std::int64_t{row.ContactCount})
          .Add("no_contact", std::int64_t{row.NoContactCount});
      // The level texts under the names of the table fields they were written into.
      for (std::size_t i = 0; i < t.Levels.size(); ++i)
        o.Add(TestTable::Fields()[TestTable::CUACOneMinLevel + i].Name, t.Levels[i]);
      AddVerdictJson(o, verdicts.Units[r]);
      rows += (rows.size() > 1 ? "," : "") + o.Text();
    }
    out << JsonObject()
               .Add("run_state", run.StatusText(1))
               .Add("elapsed", FormatTestTime(run.ElapsedTestTime()))
               .AddRaw("cu", cu.Text())
               .AddRaw("cu_levels", levels + "]")
               .AddRaw("rows", rows + "]")
               .AddRaw("summary", SummaryJson(verdicts.Summary, thresholds))
               .Add("link_retries", session.Resends())
               .Text()
        << "\n";
  } else {
    // Text output shows status panels 1 and 2, then the grid with a Verdict column, and the
    // summary only when there are rows.
    out << run.StatusText(1) << ", " << run.StatusText(2) << "\n";
    std::vector<std::string> verdictColumn = {"Verdict"};
    for (const UnitVerdict& v : verdicts.Units) verdictColumn.push_back(VerdictText(v.Value));
    PrintGrid(out, run.Rows(), parameters.Raw, contactNow, contact.DuMeasurementsSupported,
              {verdictColumn});
    if (!run.Rows().empty()) out << verdicts.Summary.Text() << "\n";
  }
  const bool failed = run.RunState() == TestFailed;
  // Results that are not in the table leave only an earlier test's rows to report.
  const bool unwritten = !run.ResultsWriteError().empty();
  // The reports while the CU is still held, so their title block is what a print shows.
  bool reported = true;
  // Reports are written only for a test that ended done or failed, and before the CU is released
  // below.
  if (failed || run.RunState() == TestDone) {
    const ReportState state =
        CurrentReportState(session.Link(), run, parameters, contact, thresholds);
    for (const std::string& file : reports) {
      // With unwritten results, every requested report is skipped with its own message.
      if (unwritten) {
        err << "vlinstall-cli: no report written to \"" << file
            << "\": the results of this test are not in the test table\n";
        continue;
      }
      const QString name = QString::fromStdString(file);
      const QString error = ExportReport(&dataModule.TestTable, state, *ReportFormatOf(name), name);
      if (error.isEmpty()) continue;
      err << "vlinstall-cli: " << error.toStdString() << "\n";
      reported = false;
    }
  }
  // A test that lost the CU has said so already.
  const bool lostSaid = session.Link().CuLost();
  run.ResetResultButtonClick(false);  // releases the CU as Clear does
  const auto release = session.ReleaseFailure(lostSaid);
  if (release && !release->Message.empty()) err << "vlinstall-cli: " << release->Message << "\n";
  // Exit status precedence: table, then report or room record, then a failed test, then a release
  // failure, and last the --fail-on gate.
  if (unwritten) return ExitTable;
  if (!reported || !run.RoomRecordError().empty()) return ExitReport;
  if (failed) return ExitTestFailed;
  if (release) return release->Exit;
  // A unit trips the gate when its verdict is at or below --fail-on. Without --fail-on the &&
  // stops before *failOn is read and the exit is ExitOk.
  const auto gated = [&](const UnitVerdict& v) { return AtOrBelow(v.Value, *failOn); };
  return failOn && std::ranges::any_of(verdicts.Units, gated) ? int{ExitVerdict} : int{ExitOk};
}

}  // namespace vl::cli
