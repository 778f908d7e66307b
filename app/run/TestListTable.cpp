/*
 * Walks the test table for the test run: Rows reads each row's seat, delegate unit ID and "Yes"
 * mark, and WriteResults hands each row's seat to a callback and writes back the results it fills
 * in. Both hold a TableWalk for the whole loop, and WriteResults ends that walk by finishing or
 * discarding it.
 */
#include "TestListTable.h"

namespace vl {

std::vector<TestRunTable::Listed> TestListTable::Rows() {
  std::vector<Listed> rows;
  if (!table_.IsOpen()) return rows;
  TableWalk walk(table_);
  for (bool more = table_.First(); more && !table_.Eof(); more = table_.Next())
    rows.push_back({table_.AsInteger(TestTable::SeatNumber),
                    table_.AsInteger(TestTable::DelegateUnitID),
                    table_.AsText(TestTable::TestThisUnit)});
  return rows;
}

std::string TestListTable::WriteResults(
    const std::function<bool(std::int32_t seat, TableResults&)>& results) {
  if (!table_.IsOpen()) return "The test table is not open";
  TableWalk walk(table_);
  const auto write = [&](const TableResults& r) {
    bool written = table_.SetText(TestTable::Status, r.Status);
    for (std::size_t i = 0; i < r.Levels.size(); ++i)
      written =
          written && table_.SetText(static_cast<TestTable::Field>(TestTable::CUACOneMinLevel + i),
                                    r.Levels[i]);
    return written && table_.SetInteger(TestTable::ContactCounter, r.ContactCounter) &&
           table_.SetInteger(TestTable::NoContactCounter, r.NoContactCounter);
  };
  // Moving on saves the row, the last one included.
  bool written = table_.First();
  while (written && !table_.Eof()) {
    TableResults r;
    const bool listed = results(table_.AsInteger(TestTable::SeatNumber), r);
    // A seat the callback declines gets no results but still has PrintThis set false; Next saves
    // the row, so a false from any step ends the loop with that row unsaved.
    written = table_.Edit() && (!listed || write(r)) &&
              table_.SetBoolean(TestTable::PrintThis, listed) && table_.Next();
  }
  // After any refusal the walk is discarded and the table's error text, read before the discard,
  // is returned.
  if (!written) {
    std::string error = table_.ErrorText();
    walk.Discard();
    return error;
  }
  // Only a fully written walk is finished; a failing finish still returns the table's error text,
  // and an empty string means success.
  return walk.Finish() ? std::string() : table_.ErrorText();
}

}  // namespace vl
