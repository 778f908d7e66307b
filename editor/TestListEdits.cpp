/*
 * Edits to the whole test list: it clears the list, or sets each row's test mark either to one
 * value or by the seat's last verdict in the history archive. Marking goes through MarkRows, which
 * saves a pending row and then edits every row inside one TableWalk. LastVerdictsOfList builds the
 * seat-to-verdict map that MarkByVerdict reads.
 */
#include "TestListEdits.h"

#include <algorithm>
#include <functional>

#include "Certificate.h"
#include "TestListTable.h"

namespace vl {

namespace {

// Every row's test mark set to "Yes" where `test` says so for its seat, in one walk.
bool MarkRows(TestTable& table, const std::function<bool(std::int32_t seat)>& test) {
  if (!table.Post()) return false;
  TableWalk walk(table);
  // The loop ends at the first refused Edit, SetText or Next, and Finish still runs, so the walk
  // always ends.
  bool marked = table.First();
  while (marked && !table.Eof())
    marked = table.Edit() &&
             table.SetText(TestTable::TestThisUnit,
                           TestMarkText(test(table.AsInteger(TestTable::SeatNumber)))) &&
             table.Next();
  // ErrorText() keeps a refusal's text unless the commit then fails with its own.
  return walk.Finish() && marked;
}

}  // namespace

bool ClearTestList(TestTable& table) {
  TableWalk walk(table);
  // Finish runs even when Empty fails, and both must succeed for true.
  const bool emptied = table.Empty();
  return walk.Finish() && emptied;
}

bool MarkEveryRow(TestTable& table, bool test) {
  return MarkRows(table, [test](std::int32_t) { return test; });
}

std::optional<SeatVerdicts> LastVerdictsOfList(TestTable& table, TestHistory* history,
                                               std::string& error) {
  const std::vector<TestRunTable::Listed> list = TestListTable(table).Rows();
  std::vector<Verdict> last(list.size(), Verdict::NotTested);
  if (history) {
    // A closed history yields nothing, with the history's own text in error; for an open one,
    // error is left as LastVerdicts set it.
    auto found =
        history->IsOpen() ? LastVerdicts(*history, list, history->Thresholds, error) : std::nullopt;
    if (!found) {
      if (!history->IsOpen()) error = history->ErrorText();
      return std::nullopt;
    }
    last = std::move(*found);
  }
  SeatVerdicts bySeat;
  // Rows and verdicts pair by index; for a seat listed twice, emplace keeps the first verdict.
  for (std::size_t i = 0; i < list.size(); ++i) bySeat.emplace(list[i].SeatNumber, last[i]);
  return bySeat;
}

bool MarkByVerdict(TestTable& table, const SeatVerdicts& last, const std::vector<Verdict>& verdicts,
                   bool test) {
  return MarkRows(table, [&](std::int32_t seat) {
    const auto v = last.find(seat);
    // With RetestVerdicts and test true, a Weak seat or one missing from last (Not tested) gets
    // "Yes"; with test false that seat gets "No" and every other seat "Yes".
    const bool chosen = std::ranges::find(verdicts, v == last.end() ? Verdict::NotTested
                                                                    : v->second) != verdicts.end();
    return chosen == test;
  });
}

}  // namespace vl
