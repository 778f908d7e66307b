#include "TestListEdits.h"

namespace vl {

bool ClearTestList(TestTable& table) {
  TableWalk walk(table);
  const bool emptied = table.Empty();
  return walk.Finish() && emptied;
}

bool MarkEveryRow(TestTable& table, bool test) {
  if (!table.Post()) return false;
  TableWalk walk(table);
  bool marked = table.First();
  while (marked && !table.Eof())
    marked =
        table.Edit() && table.SetText(TestTable::TestThisUnit, TestMarkText(test)) && table.Next();
  // ErrorText() keeps a refusal's text unless the commit then fails with its own.
  return walk.Finish() && marked;
}

}  // namespace vl
