/*
 * Runs the list command on the test list table. Parse turns the arguments into a ListRequest,
 * checked against what each action allows. RunList then resolves an import path, opens the data
 * module, reads each seat's last verdict from the history when needed, and dispatches to one
 * action helper. The helpers return false on failure, leaving a message either in error or in the
 * table's ErrorText. RunList closes the table after the action and picks the exit status from
 * where the failure came.
 */
#include "ListCommand.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "CliCommon.h"
#include "DataModule1.h"
#include "Json.h"
#include "SeatingImport.h"
#include "TestHistory.h"
#include "TestListEdits.h"

namespace vl::cli {

namespace {

namespace fs = std::filesystem;

// The parsed command. Action decides which fields are used: Seats holds one seat for add and any
// number for remove and mark, Unit is used only by add, and Path only by import.
struct ListRequest {
  std::string Action;  // empty: show the list
  std::vector<std::int32_t> Seats;
  std::int32_t Unit = 0;
  bool Test = true;  // add: the new row's mark; mark: the mark to set
  bool All = false;
  bool Overwrite = false;
  std::string Path;
  bool Json = false;
  std::vector<Verdict> Verdicts;  // mark --verdict: the verdicts marked `Test`
};

// Takes any int32. Units are range-checked later, in Add through OnAirUnitID.
std::int32_t ParseWhole(const std::string& name, const std::string& value) {
  return ParseIntOption(name, value, std::numeric_limits<std::int32_t>::min(),
                        std::numeric_limits<std::int32_t>::max());
}

bool ParseYesNo(const std::string& name, const std::string& value) {
  // Only these exact lowercase words are accepted, so "Yes" or "1" is a usage error.
  if (value != "yes" && value != "no") throw UsageError{name + " takes yes or no"};
  return value == "yes";
}

// "weak,fail,not-tested": any of the four verdicts by name, in any order.
std::vector<Verdict> ParseVerdicts(const std::string& value) {
  // The index in this array becomes the Verdict value, so the order must match Verdict: "fail" at
  // index 2 becomes Verdict 2.
  static constexpr std::array<const char*, 4> Names = {"pass", "weak", "fail", "not-tested"};
  std::vector<Verdict> verdicts;
  std::size_t from = 0;
  for (;;) {
    // find gives npos when no comma follows, and min clamps it to the end. For example,
    // "weak,fail" yields "weak" from 0 to 4, then "fail" from 5 to the end. An empty piece, as
    // from a trailing comma, matches no name and throws.
    const std::size_t end = std::min(value.find(',', from), value.size());
    const std::string name = value.substr(from, end - from);
    const auto found = std::ranges::find(Names, name);
    if (found == Names.end())
      throw UsageError{"--verdict takes pass, weak, fail and not-tested, not \"" + name + "\""};
    verdicts.push_back(static_cast<Verdict>(found - Names.begin()));
    if (end == value.size()) return verdicts;
    from = end + 1;
  }
}

ListRequest Parse(const std::vector<std::string>& args) {
  ListRequest r;
  std::vector<std::string> words;  // the arguments that are no option
  // Options may appear anywhere among the words, and each value option consumes the next argument.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json" || a == "--all") {
      (a == "--json" ? r.Json : r.All) = true;
    } else if (a == "--test" || a == "--overwrite") {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      (a == "--test" ? r.Test : r.Overwrite) = ParseYesNo(a, args[++i]);
    } else if (a == "--verdict") {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      r.Verdicts = ParseVerdicts(args[++i]);
    } else if (a.starts_with("--")) {
      throw UsageError{"unknown option " + a};
    } else {
      words.push_back(a);
    }
  }
  // The first word that is not an option is the action, and the rest are its operands.
  if (!words.empty()) {
    r.Action = words.front();
    words.erase(words.begin());
  }
  // Which options and how many words each action takes.
  const auto allow = [&](bool json, bool test, bool all, bool overwrite) {
    // Searches the raw arguments, not the parsed fields, so "--test no" counts as given even
    // though it equals the default.
    const auto given = [&](const char* option) {
      return std::ranges::find(args, option) != args.end();
    };
    for (const auto& [option, allowed] :
         {std::pair{"--json", json}, {"--test", test}, {"--all", all}, {"--overwrite", overwrite}})
      if (!allowed && given(option))
        throw UsageError{std::string(option) + " does not go with " +
                         (r.Action.empty() ? std::string("showing the list") : "list " + r.Action)};
  };
  // Throws on the first word beyond the `from` words the action takes.
  const auto unexpected = [&](std::size_t from) {
    if (words.size() > from) throw UsageError{"unexpected argument " + words[from]};
  };
  if (r.Action.empty()) {
    allow(true, false, false, false);
  } else if (r.Action == "add") {
    allow(false, true, false, false);
    if (words.size() < 2) throw UsageError{"list add needs SEAT and UNIT"};
    unexpected(2);
    r.Seats.push_back(ParseWhole("SEAT", words[0]));
    r.Unit = ParseWhole("UNIT", words[1]);
  } else if (r.Action == "remove") {
    allow(false, false, false, false);
    if (words.empty()) throw UsageError{"list remove needs at least one SEAT"};
    for (const std::string& w : words) r.Seats.push_back(ParseWhole("SEAT", w));
  } else if (r.Action == "mark") {
    allow(false, false, true, false);
    if (words.empty()) throw UsageError{"list mark ends with yes or no"};
    r.Test = ParseYesNo("list mark", words.back());
    words.pop_back();
    // The bools add up as 0 or 1, so exactly one of --all, seat words and --verdict is required.
    // For example, --all with seat 5 gives 2 and throws.
    if (r.All + !words.empty() + !r.Verdicts.empty() != 1)
      throw UsageError{"list mark takes one of SEAT..., --all or --verdict"};
    for (const std::string& w : words) r.Seats.push_back(ParseWhole("SEAT", w));
  } else if (r.Action == "clear") {
    allow(false, false, false, false);
    unexpected(0);
  } else if (r.Action == "import") {
    allow(true, false, false, true);
    // An empty PATH would be the folder the command runs in.
    if (words.empty() || words[0].empty())
      throw UsageError{"list import needs the PATH of a Seating.DB"};
    unexpected(1);
    r.Path = words[0];
  } else {
    throw UsageError{"unknown list action \"" + r.Action + "\""};
  }
  // The loop accepts --verdict for every action, so it is refused here for all actions but mark.
  if (!r.Verdicts.empty() && r.Action != "mark")
    throw UsageError{"--verdict goes only with list mark"};
  return r;
}

// `verdicts`: each seat's last verdict; null when the history could not be read.
void Show(TestTable& table, bool json, const SeatVerdicts* verdicts, std::ostream& out) {
  // Empty text in the unit column means no unit, shown as null in JSON and as a blank in the text
  // table.
  const auto unit = [&](int row) -> std::optional<std::int32_t> {
    if (table.TextAt(row, TestTable::DelegateUnitID).empty()) return std::nullopt;
    return table.IntegerAt(row, TestTable::DelegateUnitID);
  };
  if (json) {
    std::string rows = "[";
    for (int row = 0; row < table.RowCount(); ++row) {
      JsonObject o;
      o.Add("seat", std::int64_t{table.IntegerAt(row, TestTable::SeatNumber)});
      if (const auto u = unit(row))
        o.Add("unit", std::int64_t{*u});
      else
        o.AddRaw("unit", "null");
      o.Add("test", table.TextAt(row, TestTable::TestThisUnit))
          .Add("status", table.TextAt(row, TestTable::Status))
          .Add("contact", std::int64_t{table.IntegerAt(row, TestTable::ContactCounter)})
          .Add("no_contact", std::int64_t{table.IntegerAt(row, TestTable::NoContactCounter)});
      if (verdicts)
        o.Add("verdict", VerdictText(verdicts->at(table.IntegerAt(row, TestTable::SeatNumber))));
      else
        o.AddRaw("verdict", "null");
      // rows starts as "[", so a size above 1 means an object is already there and a comma is
      // needed.
      rows += (rows.size() > 1 ? "," : "") + o.Text();
    }
    out << JsonObject().AddRaw("rows", rows + "]").Text() << "\n";
    return;
  }
  // snprintf truncates a line longer than this buffer instead of writing past it.
  char line[160];
  std::snprintf(line, sizeof line, "%6s  %8s  %-4s  %-12s  %7s  %10s\n", "Seat", "Unit", "Test",
                "Status", "Contact", "No contact");
  out << line;
  for (int row = 0; row < table.RowCount(); ++row) {
    const auto u = unit(row);
    std::snprintf(line, sizeof line, "%6d  %8s  %-4s  %-12s  %7d  %10d\n",
                  table.IntegerAt(row, TestTable::SeatNumber), u ? std::to_string(*u).c_str() : "",
                  table.TextAt(row, TestTable::TestThisUnit).c_str(),
                  table.TextAt(row, TestTable::Status).c_str(),
                  table.IntegerAt(row, TestTable::ContactCounter),
                  table.IntegerAt(row, TestTable::NoContactCounter));
    out << line;
  }
  if (table.RowCount() == 0) out << "The test list is empty.\n";
}

// Every named seat must be on the list before anything is changed.
bool AllListed(TestTable& table, const std::vector<std::int32_t>& seats, std::string& missing) {
  // Stops at the first seat that GotoBookmark cannot find, so the message names only that one
  // seat.
  for (const std::int32_t seat : seats)
    if (!table.GotoBookmark(seat)) {
      missing = "Seat " + std::to_string(seat) + " is not on the test list";
      return false;
    }
  return true;
}

// A row for a unit: only one that can go on the air, as the editor's grid saves it; a unit that
// another seat has already is added with a warning naming that seat.
bool Add(TestTable& table, const ListRequest& r, std::string& error, std::ostream& err) {
  // An out-of-range unit is refused before Insert, so no row is started.
  if (!OnAirUnitID(r.Unit)) {
    error = UnitIDRangeText;
    return false;
  }
  if (!table.Insert() || !table.SetInteger(TestTable::SeatNumber, r.Seats[0]) ||
      !table.SetInteger(TestTable::DelegateUnitID, r.Unit))
    return false;
  // The other seat is found before Post, but the warning is printed only after the row is saved,
  // so a failed save prints no warning.
  const std::optional<std::int32_t> other = SeatWithSameUnit(table);
  if (!table.SetText(TestTable::TestThisUnit, TestMarkText(r.Test)) || !table.Post()) return false;
  if (other) err << "vlinstall-cli: warning: " << SameUnitText(r.Unit, *other) << "\n";
  return true;
}

bool Remove(TestTable& table, const std::vector<std::int32_t>& seats) {
  // Because of the && short circuit, the seats after the first failure are not touched. Finish
  // still runs even when a delete failed.
  TableWalk walk(table);
  bool removed = true;
  for (const std::int32_t seat : seats)
    removed = removed && table.GotoBookmark(seat) && table.Delete();
  return walk.Finish() && removed;
}

bool Mark(TestTable& table, const std::vector<std::int32_t>& seats, bool test) {
  // Works like Remove: it stops at the first failed seat, and Finish runs either way.
  TableWalk walk(table);
  bool marked = true;
  for (const std::int32_t seat : seats)
    marked = marked && table.GotoBookmark(seat) && table.Edit() &&
             table.SetText(TestTable::TestThisUnit, TestMarkText(test)) && table.Post();
  return walk.Finish() && marked;
}

}  // namespace

int RunList(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ListRequest request;
  try {
    request = Parse(args);
  } catch (const UsageError& e) {
    return UsageFailure(err, e, ListUsage);
  }
  // PATH is the folder of the sibling database, or its Seating.DB itself.
  fs::path folder = request.Path;
  std::error_code ec;
  // A path that is not a folder must be the seating table file in its parent folder. For example,
  // data/Seating.DB gives the folder data, while data/other.txt is a usage error. An empty Path
  // skips this check.
  if (!request.Path.empty() && !fs::is_directory(folder, ec)) {
    // A bare file name has no parent, so the current folder is used.
    folder = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    if (!fs::equivalent(SeatingTablePath(folder), request.Path, ec)) {
      err << "vlinstall-cli: " << request.Path << " is neither a " << SeatingTableFile
          << " nor a folder\nusage: " << ListUsage << "\n";
      return ExitUsage;
    }
  }

  TDM1 dataModule;
  if (!CreateDataModule(dataModule, err)) return ExitTable;
  TestTable& table = dataModule.TestTable;
  // Rows entered here are checked as the editor's grid checks them.
  table.BeforePost = [&table] { return UnitIDRefusal(table); };
  std::string error;
  bool done = true;
  bool seatingUnreadable = false;  // a file to read that is bad, not a fault of the table
  const std::string& action = request.Action;
  // Each seat's last verdict in the history, for the JSON list and mark --verdict.
  std::optional<SeatVerdicts> verdicts;
  // History is read only for the JSON list or for mark --verdict. A missing history file is not an
  // error, and the verdicts are then worked out without a history.
  if ((action.empty() && request.Json) || !request.Verdicts.empty()) {
    TestHistory history;
    const fs::path file = dataModule.WorkFolder / TestHistoryFile;
    history.Thresholds = SavedVerdictThresholds();
    std::string historyError;
    if (fs::exists(file, ec) && !history.Open(file, false)) historyError = history.ErrorText();
    if (historyError.empty())
      verdicts = LastVerdictsOfList(table, history.IsOpen() ? &history : nullptr, historyError);
    // Without verdicts, the JSON list still prints, with null verdicts. mark --verdict cannot go
    // on and returns here, before the table is closed.
    if (!verdicts) {
      err << "vlinstall-cli: " << historyError << "\n";
      if (!request.Verdicts.empty()) return ExitHistory;
    }
  }
  if (action.empty()) {
    Show(table, request.Json, verdicts ? &*verdicts : nullptr, out);
  } else if (action == "add") {
    done = Add(table, request, error, err);
  } else if (action == "mark" && !request.Verdicts.empty()) {
    // Dereferencing is sound here, because a failure to get verdicts with --verdict has already
    // returned.
    done = MarkByVerdict(table, *verdicts, request.Verdicts, request.Test);
  } else if (action == "remove" || (action == "mark" && !request.All)) {
    done = AllListed(table, request.Seats, error) &&
           (action == "remove" ? Remove(table, request.Seats)
                               : Mark(table, request.Seats, request.Test));
  } else if (action == "mark") {
    done = MarkEveryRow(table, request.Test);
  } else if (action == "clear") {
    done = ClearTestList(table);
  } else {
    const int before = table.RowCount();
    int overwritten = 0;
    int kept = 0;
    std::size_t skipped = 0;
    done = ImportSeatingList(
        table, folder,
        [&](std::int32_t) {
          // Called for each seat that is already on the list. The answer decides whether the
          // imported row replaces it, and the call counts the seat as overwritten or kept.
          ++(request.Overwrite ? overwritten : kept);
          return request.Overwrite;
        },
        skipped, error, &seatingUnreadable);
    if (skipped > 0) err << "vlinstall-cli: " << SkippedSeatsText(skipped) << "\n";
    if (done) {
      // Taken from the change in row count, so overwritten rows are not counted as added.
      const int added = table.RowCount() - before;
      if (request.Json)
        out << JsonObject()
                   .Add("added", std::int64_t{added})
                   .Add("overwritten", std::int64_t{overwritten})
                   .Add("kept", std::int64_t{kept})
                   .Add("skipped", static_cast<std::int64_t>(skipped))
                   .Text()
            << "\n";
      else
        out << "added " << added << ", overwritten " << overwritten << ", kept " << kept
            << ", skipped " << skipped << "\n";
    }
  }
  // A message set by the action itself takes priority over the table's error text.
  if (!done && error.empty()) error = table.ErrorText();
  const bool closed = dataModule.CloseTestTable();
  // A close failure is reported only when the action succeeded, so it never replaces the action's
  // own message.
  if (done && !closed) error = table.ErrorText();
  if (!error.empty()) {
    // Carriage returns are removed so that a multi-line table message prints with plain newlines.
    error.erase(std::remove(error.begin(), error.end(), '\r'), error.end());
    err << "vlinstall-cli: " << error << "\n";
    // An unreadable seating file is an input fault, reported with its own status. Every other
    // failure is a table fault.
    return seatingUnreadable ? ExitInput : ExitTable;
  }
  return ExitOk;
}

}  // namespace vl::cli
