/*
 * Copies the test list's rows out of the table and writes per-seat results back into it. Both
 * walks run inside a TableWalk, and both return without touching an unopened table.
 */
#include "TestListTable.h"

namespace vl {

std::vector<TestRunTable::Listed> TestListTable::Rows() {
  std::vector<Listed> rows;
  if (!table_.IsOpen()) return rows;
  TableWalk walk(table_);
  // Stops when First finds no row or the cursor reaches the end.
  for (bool more = table_.First(); more && !table_.Eof(); more = table_.Next())
    rows.push_back({table_.AsInteger(TestTable::SeatNumber),
                    table_.AsInteger(TestTable::DelegateUnitID),
                    table_.AsText(TestTable::TestThisUnit)});
  return rows;
}

void TestListTable::WriteResults(
    const std::function<bool(std::int32_t seat, TableResults&)>& results) {
  if (!table_.IsOpen()) return;
  {
    TableWalk walk(table_);
    for (bool more = table_.First(); more && !table_.Eof(); more = table_.Next()) {
      table_.Edit();
      TableResults r;
      // The callback's return value decides whether the row gets results; rows with no results get
      // PrintThis set to false.
      const bool listed = results(table_.AsInteger(TestTable::SeatNumber), r);
      if (listed) {
        table_.SetText(TestTable::Status, r.Status);
        // Levels go into consecutive fields starting at CUACOneMinLevel, one per entry in
        // r.Levels.
        for (std::size_t i = 0; i < r.Levels.size(); ++i)
          table_.SetText(static_cast<TestTable::Field>(TestTable::CUACOneMinLevel + i),
                         r.Levels[i]);
        table_.SetInteger(TestTable::ContactCounter, r.ContactCounter);
        table_.SetInteger(TestTable::NoContactCounter, r.NoContactCounter);
      }
      table_.SetBoolean(TestTable::PrintThis, listed);
    }
    // Saves the last row before the walk returns to the remembered one.
    if (table_.State() != TestTable::EditingState::Browse) table_.Post();
  }
  // Flushed after the walk's scope ends.
  table_.Flush();
}

}  // namespace vl
