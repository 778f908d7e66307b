/*
 * Runs the history subcommand. It parses an action (list by default, or show, compare, report or
 * delete), passes certificate on whole, opens the test history in the work folder and dispatches.
 * Each action loads archived tests through TestHistory and prints them either as one JSON object,
 * built with JsonObject and JsonArray, or as space-aligned text columns. A history that cannot be
 * opened or read, or that lacks a test, prints the history's own error text and gives ExitHistory.
 * A report file that cannot be written gives ExitReport without stopping the others.
 */
#include "HistoryCommand.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>

#include "CertificateCommand.h"
#include "CliCommon.h"
#include "HistoryCompare.h"
#include "HistoryReport.h"
#include "Json.h"
#include "LevelFormat.h"
#include "Regstri.h"
#include "ReportFile.h"
#include "TestCommand.h"
#include "TestHistory.h"
#include "TestTime.h"

namespace vl::cli {

namespace {

// Accepts only a whole, positive decimal number, and everything else throws UsageError. "12a"
// leaves characters unparsed, "0" and "-3" are not positive, and "" and "+5" fail in from_chars. A
// number past the int64 range gives result_out_of_range.
std::int64_t ParseId(const std::string& text) {
  std::int64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || id <= 0)
    throw UsageError{"a test is named by its number in the list, not \"" + text + "\""};
  return id;
}

std::string DateText(std::int64_t ms) {
  return HistoryDateText(ms).toStdString();
}

// The JSON timestamps are ISO 8601 in UTC with milliseconds.
std::string IsoDate(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

// Each item must already be JSON text. A comma goes before every item but the first, which is when
// text is already longer than "[". {"1","2"} gives [1,2], and no items give [].
std::string JsonArray(const std::vector<std::string>& items) {
  std::string text = "[";
  for (const std::string& item : items) text += (text.size() > 1 ? "," : "") + item;
  return text + "]";
}

std::string VerdictsJson(const VerdictSummary& v) {
  return JsonObject()
      .Add("pass", std::int64_t{v.Pass})
      .Add("weak", std::int64_t{v.Weak})
      .Add("fail", std::int64_t{v.Fail})
      .Add("not_tested", std::int64_t{v.NotTested})
      .Text();
}

// A failed read gives nullopt and ExitHistory. An empty history still succeeds, as an empty tests
// array in JSON or as one sentence in text.
int List(TestHistory& history, bool json, std::ostream& out, std::ostream& err) {
  const auto tests = history.List();
  if (!tests) {
    err << "vlinstall-cli: " << history.ErrorText() << "\n";
    return ExitHistory;
  }
  if (json) {
    std::vector<std::string> items;
    for (const ArchivedTestSummary& t : *tests)
      items.push_back(JsonObject()
                          .Add("id", t.Id)
                          .Add("started", IsoDate(t.StartedAt))
                          .Add("ended", IsoDate(t.EndedAt))
                          .Add("cu_serial", SerialText(t.CuSerialNumber))
                          .Add("units", std::int64_t{t.Units})
                          .Add("state", RunStateText(t.RunState))
                          .AddRaw("verdicts", VerdictsJson(t.Verdicts))
                          .Text());
    out << JsonObject().AddRaw("tests", JsonArray(items)).Text() << "\n";
    return ExitOk;
  }
  if (tests->empty()) {
    out << "No tests in the history.\n";
    return ExitOk;
  }
  std::vector<std::vector<std::string>> lines = {
      {"ID", "Date", "CU serial", "Units", "State", "Verdicts"}};
  for (const ArchivedTestSummary& t : *tests)
    lines.push_back({std::to_string(t.Id), DateText(t.StartedAt), SerialText(t.CuSerialNumber),
                     std::to_string(t.Units), RunStateText(t.RunState), t.Verdicts.Text()});
  // Each column is as wide as its longest cell, the header included.
  std::vector<std::size_t> width(lines[0].size());
  for (const auto& line : lines)
    for (std::size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
  for (const auto& line : lines) {
    // Numbers to the right, texts to the left; the last column unpadded.
    for (std::size_t c = 0; c < line.size(); ++c) {
      const std::string pad(width[c] - line[c].size(), ' ');
      // Columns 0 (ID) and 3 (Units) hold numbers. Example: with the column two wide because of
      // "ID", test 7 prints as " 7".
      const bool number = c == 0 || c == 3;
      out << (c ? "  " : "")
          << (number ? pad + line[c] : line[c] + (c + 1 < line.size() ? pad : ""));
    }
    out << "\n";
  }
  return ExitOk;
}

// Prints the history's error text on failure, so callers only map nullopt to ExitHistory.
std::optional<ArchivedTest> Load(TestHistory& history, std::int64_t id, std::ostream& err) {
  auto test = history.Load(id);
  if (!test) err << "vlinstall-cli: " << history.ErrorText() << "\n";
  return test;
}

// Levels are formatted by the test's own stored setting, raw A/D steps or microvolts, not by the
// current one.
std::string Level(const ArchivedTest& t, std::uint32_t step) {
  return FormatLevel(static_cast<int>(step), t.Settings.Raw, t.CuContactEstablished);
}

int Show(TestHistory& history, std::int64_t id, bool json, std::ostream& out, std::ostream& err) {
  const auto t = Load(history, id, err);
  if (!t) return ExitHistory;
  const CuIdentity& cu = t->Identity;
  if (json) {
    std::vector<std::string> levels, rows;
    for (std::size_t c = 0; c < 4; ++c) {
      const auto& l = t->CuChannelLevels[c];  // max, min, mean
      // ShownMinMax takes the minimum first, so the stored max/min order is swapped in the call,
      // together with the test's raw setting.
      const auto [min, max] = ShownMinMax(l[1], l[0], t->Settings.Raw);
      levels.push_back(JsonObject()
                           .Add("min", Level(*t, min))
                           .Add("max", Level(*t, max))
                           .Add("mean", Level(*t, l[2]))
                           .Add("mute", Level(*t, t->MuteLevels[c]))
                           .Text());
    }
    for (const ArchivedUnit& u : t->Units) {
      const TableResults r =
          ResultTexts(u.Row, t->Settings.Raw, t->CuContactEstablished, t->DuMeasurementsSupported);
      std::vector<std::string> reasons, passes;
      for (const std::string& reason : u.Reasons) reasons.push_back(JsonString(reason));
      for (const PassLevels& p : u.Row.Passes) {
        std::vector<std::string> means;
        for (std::uint8_t m : p.Means) means.push_back(std::to_string(m));
        passes.push_back(JsonObject()
                             .Add("pass", std::int64_t{p.Pass})
                             .AddRaw("means", JsonArray(means))
                             .Text());
      }
      JsonObject o;
      o.Add("seat", std::int64_t{u.Row.SeatNumber})
          .Add("unit", std::int64_t{u.Row.DelegateUnitID})
          .Add("status", r.Status)
          .Add("contact", std::int64_t{r.ContactCounter})
          .Add("no_contact", std::int64_t{r.NoContactCounter})
          .Add("verdict", VerdictText(u.Verdict))
          .AddRaw("reasons", JsonArray(reasons));
      // Each level's JSON key is the test table's field name, counted from CUACOneMinLevel in the
      // same order as r.Levels.
      for (std::size_t i = 0; i < r.Levels.size(); ++i)
        o.Add(TestTable::Fields()[TestTable::CUACOneMinLevel + i].Name, r.Levels[i]);
      rows.push_back(o.AddRaw("passes", JsonArray(passes)).Text());
    }
    // The stored TestWhat is clamped to 0..2 before indexing, so an out-of-range value reads as
    // "all" or "cu" rather than making at() throw.
    out << JsonObject()
               .Add("id", t->Id)
               .Add("started", IsoDate(t->StartedAt))
               .Add("ended", IsoDate(t->EndedAt))
               .Add("program_version", t->ProgramVersion)
               .Add("state", RunStateText(t->RunState))
               .Add("elapsed", FormatTestTime(t->ElapsedTestTime))
               .AddRaw("cu", JsonObject()
                                 .Add("version", FormatVersionText(cu.CuVersion))
                                 .Add("serial", SerialText(cu.CuSerialNumber))
                                 .Add("generation", std::int64_t{cu.CuGeneration})
                                 .Add("du_version_7k", FormatVersionText(cu.DuVersion7k))
                                 .Add("du_version_8k", FormatVersionText(cu.DuVersion8k))
                                 .Add("du_version_16k", FormatVersionText(cu.DuVersion16k))
                                 .AddBool("du_measurements", t->DuMeasurementsSupported)
                                 .Text())
               .AddRaw(
                   "settings",
                   JsonObject()
                       .Add("what", std::array{"all", "selected", "cu"}.at(static_cast<std::size_t>(
                                        std::clamp(t->Settings.TestWhat, 0, 2))))
                       .Add("time", FormatTestTime(t->Settings.MaxTestTime))
                       .Add("samples", std::int64_t{t->Settings.SampleCount})
                       .Add("timeout", std::int64_t{t->Settings.ReportTimeoutSeconds})
                       .Add("offline", std::int64_t{t->Settings.OfflineCount})
                       .Add("unit", t->Settings.Raw ? "raw" : "uv")
                       .Text())
               .AddRaw("cu_levels", JsonArray(levels))
               .AddRaw("rows", JsonArray(rows))
               .Text()
        << "\n";
    return ExitOk;
  }
  out << "Test " << t->Id << ": " << RunStateText(t->RunState) << ", " << DateText(t->StartedAt)
      << " to " << DateText(t->EndedAt) << ", time " << FormatTestTime(t->ElapsedTestTime)
      << " (program " << t->ProgramVersion << ")\n"
      << "CU " << FormatVersionText(cu.CuVersion) << ", serial " << SerialText(cu.CuSerialNumber)
      << ", DU " << FormatVersionText(cu.DuVersion7k) << ", " << FormatVersionText(cu.DuVersion8k)
      << ", " << FormatVersionText(cu.DuVersion16k) << "\n"
      << "Samples " << t->Settings.SampleCount << ", time-out " << t->Settings.ReportTimeoutSeconds
      << " s, off-line after " << t->Settings.OfflineCount << "\n";
  // The text output shows each channel's mean (index 2) as its noise, beside the mute level; min
  // and max appear only in JSON.
  static constexpr std::array<const char*, 4> Channels = {"Audio 1", "Audio 2", "Audio 3", "Data"};
  for (std::size_t c = 0; c < 4; ++c)
    out << Channels[c] << " noise " << Level(*t, t->CuChannelLevels[c][2]) << ", mute "
        << Level(*t, t->MuteLevels[c]) << "\n";
  std::vector<ResultRow> rows;
  // The extra grid column starts with its header and then has one verdict per unit, in the same
  // order as rows, so verdicts has one more entry than rows.
  std::vector<std::string> verdicts = {"Verdict"};
  for (const ArchivedUnit& u : t->Units) {
    rows.push_back(u.Row);
    verdicts.push_back(VerdictText(u.Verdict));
  }
  PrintGrid(out, rows, t->Settings.Raw, t->CuContactEstablished, t->DuMeasurementsSupported,
            {verdicts});
  // The reasons behind verdicts follow the grid, one line for each seat that has any, joined by ";
  // ".
  for (const ArchivedUnit& u : t->Units) {
    if (u.Reasons.empty()) continue;
    out << "Seat " << u.Row.SeatNumber << ":";
    for (std::size_t i = 0; i < u.Reasons.size(); ++i) out << (i ? "; " : " ") << u.Reasons[i];
    out << "\n";
  }
  return ExitOk;
}

int Compare(TestHistory& history, std::int64_t idA, std::int64_t idB, bool json, std::ostream& out,
            std::ostream& err) {
  // A is loaded first, so when both tests are missing only A's error is printed.
  const auto a = Load(history, idA, err);
  if (!a) return ExitHistory;
  const auto b = Load(history, idB, err);
  if (!b) return ExitHistory;
  const std::vector<SeatChange> seats = CompareTests(*a, *b);
  // The noise band comes from the saved settings. ChangeCellOf uses it to class each change as
  // same, better or worse.
  const double noiseDb = ReadCompareNoiseDb(*OpenProgramKeyToRead());
  const auto unitText = [](const ArchivedUnit* u) {
    return u ? std::to_string(u->Row.DelegateUnitID) : std::string("-");
  };
  if (json) {
    static constexpr std::array<const char*, 3> Directions = {"same", "better", "worse"};
    std::vector<std::string> items;
    for (const SeatChange& s : seats) {
      JsonObject o;
      o.Add("seat", std::int64_t{s.SeatNumber});
      if (s.A) o.Add("unit_a", std::int64_t{s.A->Row.DelegateUnitID});
      if (s.B) o.Add("unit_b", std::int64_t{s.B->Row.DelegateUnitID});
      // Says which tests have the seat: both, only A, or only B.
      o.Add("in", s.A && s.B ? "both" : s.A ? "a" : "b");
      if (s.A) o.Add("verdict_a", VerdictText(s.A->Verdict));
      if (s.B) o.Add("verdict_b", VerdictText(s.B->Verdict));
      std::vector<std::string> changes;
      for (std::size_t k = 0; k < s.Change.size(); ++k) {
        // The cell is worked out before the skip because its direction goes into the JSON. A level
        // with neither a change nor a lost reading is left out.
        const ChangeCell cell = ChangeCellOf(s, k, noiseDb);
        if (!s.Change[k] && !s.Lost[k]) continue;
        JsonObject change;
        change.Add("level", ComparedLevelNames[k]);
        if (s.Change[k])
          change.AddRaw("change", ChangeNumber(k, *s.Change[k]))
              .Add("unit", k == BatteryLevel ? "V" : "dB");
        else
          change.AddBool("lost", true);
        changes.push_back(
            change.Add("direction", Directions[static_cast<std::size_t>(cell.Direction)]).Text());
      }
      items.push_back(o.AddRaw("changes", JsonArray(changes)).Text());
    }
    out << JsonObject()
               .Add("a", a->Id)
               .Add("b", b->Id)
               .AddRaw("noise_db", ThresholdText(noiseDb))
               .AddRaw("seats", JsonArray(items))
               .Text()
        << "\n";
    return ExitOk;
  }
  out << "From test " << a->Id << " (" << DateText(a->StartedAt) << ") to test " << b->Id << " ("
      << DateText(b->StartedAt) << "): change of each mean level in dB, battery in V; within "
      << ThresholdText(noiseDb) << " dB is noise\n";
  std::vector<std::vector<std::string>> lines(1, {"Seat", "Verdict", "Unit A", "Unit B"});
  for (const char* name : ComparedLevelNames) lines[0].push_back(name);
  const std::size_t columns = lines[0].size();
  // Columns from index 4 on hold the levels. A seat found in one test only has a single note there
  // instead, so its line has five cells rather than `columns`.
  constexpr std::size_t FirstLevel = 4;
  for (const SeatChange& s : seats) {
    std::vector<std::string> line = {std::to_string(s.SeatNumber), VerdictChangeText(s),
                                     unitText(s.A), unitText(s.B)};
    if (!s.A || !s.B) {
      line.push_back("only in test " + std::to_string((s.A ? a : b)->Id));
    } else {
      for (std::size_t k = 0; k < s.Change.size(); ++k)
        line.push_back(ChangeCellOf(s, k, noiseDb).Text);
    }
    lines.push_back(line);
  }
  // A seat of one test only has a note in place of its changes, written as it is.
  std::vector<std::size_t> width(columns);
  // Widths come from full lines and from the four leading columns of short ones, so a long note
  // such as "only in test 12" does not widen the first level column.
  for (const auto& line : lines)
    for (std::size_t c = 0; c < line.size(); ++c)
      if (line.size() == columns || c < FirstLevel) width[c] = std::max(width[c], line[c].size());
  for (const auto& line : lines) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      // The note is the line's last cell and is printed unpadded.
      const bool note = line.size() < columns && c == FirstLevel;
      const std::string pad = note ? "" : std::string(width[c] - line[c].size(), ' ');
      // The verdicts read from the left, the numbers from the right.
      out << (c ? "  " : "") << (c == 1 ? line[c] + pad : pad + line[c]);
    }
    out << "\n";
  }
  return ExitOk;
}

int Report(TestHistory& history, std::int64_t id, const std::vector<std::string>& files,
           std::ostream& err) {
  const auto t = Load(history, id, err);
  if (!t) return ExitHistory;
  // The report is rebuilt once from the archive and written to every file. A file that fails is
  // named, the rest are still written, and the status ends as ExitReport.
  const TSignalLevelTestQuickReport report = ArchivedReport(*t);
  int status = ExitOk;
  for (const std::string& file : files) {
    const QString name = QString::fromStdString(file);
    // Dereferencing ReportFormatOf relies on the argument parsing, which refused any --report name
    // it cannot map to a format.
    const QString error = WriteReportFile(report, *ReportFormatOf(name), name);
    if (error.isEmpty()) continue;
    err << "vlinstall-cli: " << error.toStdString() << "\n";
    status = ExitReport;
  }
  return status;
}

}  // namespace

int RunHistoryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // certificate does its own parsing, so every argument after it is passed on untouched.
  if (!args.empty() && args[0] == "certificate")
    return RunHistoryCertificate({args.begin() + 1, args.end()}, out, err);
  std::string action = "list";
  std::vector<std::int64_t> ids;
  std::vector<std::string> reports;
  bool json = false;
  try {
    std::size_t i = 0;
    // Only a first argument that does not start with '-' names the action, so `history --json`
    // lists.
    if (!args.empty() && !args[0].starts_with("-")) action = args[i++];
    if (action != "list" && action != "show" && action != "compare" && action != "report" &&
        action != "delete")
      throw UsageError{"history takes show, compare, report, delete or certificate, not \"" +
                       action + "\""};
    for (; i < args.size(); ++i) {
      // --json is taken only by list, show and compare. With report or delete it falls through to
      // the unknown-option error.
      if (args[i] == "--json" && action != "report" && action != "delete") {
        json = true;
      } else if (args[i] == "--report" && action == "report") {
        if (i + 1 >= args.size()) throw UsageError{"--report needs a file"};
        const std::string& file = args[++i];
        if (!ReportFormatOf(QString::fromStdString(file)))
          throw UsageError{"--report writes .pdf, .rtf or .xls, not \"" + file + "\""};
        reports.push_back(file);
      } else if (args[i].starts_with("-")) {
        throw UsageError{"history " + action + " has no option " + args[i]};
      } else if (action == "list") {
        throw UsageError{"history lists every test; show one with history show " + args[i]};
      } else {
        ids.push_back(ParseId(args[i]));
      }
    }
    // list takes no test, compare exactly two, show and report one each, and delete one or more.
    const std::size_t wanted = action == "list" ? 0 : action == "compare" ? 2 : 1;
    if (action == "delete" ? ids.empty() : ids.size() != wanted)
      throw UsageError{"history " + action + " takes " +
                       (action == "compare"  ? "two tests"
                        : action == "delete" ? "tests"
                                             : "one test")};
    if (action == "report" && reports.empty())
      throw UsageError{"history report needs --report FILE"};
  } catch (const UsageError& e) {
    return UsageFailure(err, e, HistoryUsage);
  }

  TestHistory history;
  // Every action other than list needs an existing history file. For list, a missing file prints
  // the same empty result that List would.
  if (!history.Open(WorkFolder() / TestHistoryFile, false)) {
    // Nothing archived yet is an empty list, not an error.
    if (action == "list" && !std::filesystem::exists(WorkFolder() / TestHistoryFile)) {
      out << (json ? "{\"tests\":[]}\n" : "No tests in the history.\n");
      return ExitOk;
    }
    err << "vlinstall-cli: " << history.ErrorText() << "\n";
    return ExitHistory;
  }
  // From here on, ids holds exactly as many tests as the action needs, so ids[0] and ids[1] are in
  // range.
  if (action == "list") return List(history, json, out, err);
  if (action == "show") return Show(history, ids[0], json, out, err);
  if (action == "compare") return Compare(history, ids[0], ids[1], json, out, err);
  if (action == "report") return Report(history, ids[0], reports, err);
  int status = ExitOk;
  // Deleting goes on past a failure, so every id is tried, and any failure makes the status
  // ExitHistory.
  for (std::int64_t id : ids) {
    if (history.Delete(id)) continue;
    err << "vlinstall-cli: " << history.ErrorText() << "\n";
    status = ExitHistory;
  }
  return status;
}

}  // namespace vl::cli
