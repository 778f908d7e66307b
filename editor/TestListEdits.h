#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestTable.h"
#include "Verdict.h"

namespace vl {

class TestHistory;

// Changes to the whole test list that the editor's toolbar and `vlinstall-cli list` make, each in
// one walk. False with the table's ErrorText() when a row was refused or the walk could not be
// committed.

// Removes every row.
bool ClearTestList(TestTable& table);
// Sets every row's test mark to "Yes" (`test`) or "No". A pending row is saved first.
bool MarkEveryRow(TestTable& table, bool test);

// The seats "Test Weak and Fail" marks for testing: those that still need a test.
inline constexpr std::array<Verdict, 3> RetestVerdicts = {Verdict::Weak, Verdict::Fail,
                                                          Verdict::NotTested};
// Each seat's last verdict in `history` (LastVerdicts in Certificate.h, judged by the history's
// Thresholds); without a history every seat is Not tested. Nothing, with the archive's text in
// `error`, when it cannot be read.
using SeatVerdicts = std::map<std::int32_t, Verdict>;
std::optional<SeatVerdicts> LastVerdictsOfList(TestTable& table, TestHistory* history,
                                               std::string& error);
// Sets every row's test mark by its seat's verdict in `last` (Not tested when missing): "Yes"
// (`test`) where it is one of `verdicts`, the other mark elsewhere. A pending row is saved first.
bool MarkByVerdict(TestTable& table, const SeatVerdicts& last, const std::vector<Verdict>& verdicts,
                   bool test);

// The test mark's texts.
inline constexpr std::string_view TestMarkText(bool test) {
  return test ? "Yes" : "No";
}

}  // namespace vl
