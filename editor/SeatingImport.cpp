/*
 * Finds the seating table in a database folder, allowing for differences of case in its name, and
 * copies its seats into the test table inside one TableWalk, so the view stays suspended until
 * Finish. ImportSeatingList saves any pending row, reads each seating row by column name, and
 * skips units that cannot go on the air. It edits the row of a seat already present only when the
 * overwrite callback agrees, and inserts a row for any other seat. SkippedSeatsText turns the skip
 * count into the operator's message.
 */
#include "SeatingImport.h"

#include <algorithm>
#include <cctype>

#include "ParadoxReader.h"

namespace vl {

namespace fs = std::filesystem;

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // ranges::equal is false when the lengths differ, so "seating.db" matches while "Seating.DB.bak"
  // does not.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

fs::path SeatingTablePath(const fs::path& databaseFolder) {
  const fs::path exact = databaseFolder / SeatingTableFile;
  std::error_code ec;
  // The exact name is tried first, and the folder is scanned only when it is absent; an error from
  // exists or the iterator ends the search quietly.
  if (fs::exists(exact, ec)) return exact;
  for (fs::directory_iterator it(databaseFolder, ec), end; !ec && it != end; it.increment(ec))
    if (SameIgnoringCase(it->path().filename().string(), SeatingTableFile)) return it->path();
  // With no match the exact path is still returned, so the caller always gets a path to open.
  return exact;
}

bool ImportSeatingList(TestTable& table, const fs::path& databaseFolder,
                       const std::function<bool(std::int32_t seat)>& overwrite,
                       std::size_t& skipped, std::string& error, bool* seatingUnreadable) {
  const auto fail = [&](std::string text) {
    error = std::move(text);
    return false;
  };
  skipped = 0;
  // A refused save returns before the seating table is opened, so nothing is imported.
  if (!table.Post()) return fail(table.ErrorText());
  ParadoxReader seating;
  if (!seating.Open(SeatingTablePath(databaseFolder))) {
    // Only an unreadable seating table sets the flag; the table's refusals leave it as the caller
    // set it.
    if (seatingUnreadable) *seatingUnreadable = true;
    return fail(seating.ErrorText());
  }

  TableWalk walk(table);
  for (std::size_t r = 0; r < seating.RowCount(); ++r) {
    const auto seat = static_cast<std::int32_t>(seating.AsInteger(r, "SeatNumber"));
    const auto unit = seating.AsInteger(r, "DelegateUnitID");
    // A unit of 0 passes, so a seat without a unit is imported; any nonzero identity that
    // OnAirUnitID rejects is counted.
    if (unit != 0 && !OnAirUnitID(unit)) {
      ++skipped;
      continue;
    }
    // A bookmark is the row's key: this finds the seat without walking the table.
    const bool exists = table.GotoBookmark(seat);
    // A declined overwrite skips the seat without counting it in skipped.
    if (exists && !overwrite(seat)) continue;
    if (!(exists ? table.Edit() : table.Insert()) ||
        !table.SetInteger(TestTable::SeatNumber, seat) ||
        !table.SetInteger(TestTable::DelegateUnitID, static_cast<std::int32_t>(unit)) ||
        !table.Post()) {
      // The refusal's text is taken before Cancel drops the pending row and Finish ends the walk;
      // the seats saved before it stay.
      error = table.ErrorText();
      table.Cancel();
      walk.Finish();
      return false;
    }
  }
  // Even after a clean loop, a failed Finish turns into false with the table's text.
  return walk.Finish() || fail(table.ErrorText());
}

std::string SkippedSeatsText(std::size_t skipped) {
  if (skipped == 0) return {};
  // One skip gives "1 seat was not imported…", three give "3 seats were not imported…".
  return std::to_string(skipped) + (skipped == 1 ? " seat was" : " seats were") +
         " not imported: the delegate unit ID is outside 1.." + std::to_string(MaxDelegateUnitID) +
         ".";
}

}  // namespace vl
