#pragma once

#include "TestTable.h"

namespace vl {

// Changes to the whole test list that the editor's toolbar and `vlinstall-cli list` make, each in
// one walk. False with the table's ErrorText() when a row was refused or the walk could not be
// committed.

// Removes every row.
bool ClearTestList(TestTable& table);
// Sets every row's test mark to "Yes" (`test`) or "No". A pending row is saved first.
bool MarkEveryRow(TestTable& table, bool test);

// The test mark's texts.
inline constexpr std::string_view TestMarkText(bool test) {
  return test ? "Yes" : "No";
}

}  // namespace vl
