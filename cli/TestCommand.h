#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Json.h"
#include "TestRun.h"
#include "Verdict.h"

namespace vl::cli {

constexpr const char* TestUsage =
    "vlinstall-cli test [--device PATH | --port N] [--what all|selected|cu] [--time HH:MM:SS]\n"
    "                   [--samples N] [--timeout N] [--offline N] [--retries N] [--unit raw|uv]\n"
    "                   [--report FILE]... [--fail-on weak|fail] [--json]";

// The signal level test on the test table, as the window program runs it.
int RunTestCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The result grid as aligned text columns; each of `extra` is one more column after the twelve:
// its title, then a text per row.
void PrintGrid(std::ostream& out, const std::vector<ResultRow>& rows, bool raw, bool cuContact,
               bool duSupported, const std::vector<std::vector<std::string>>& extra = {});
// Lines of texts as columns two spaces apart, each as wide as its widest text: aligned to the
// right, or to the left where `left` says so; no line ends in spaces.
void PrintColumns(std::ostream& out, const std::vector<std::vector<std::string>>& lines,
                  const std::vector<bool>& left = {});

// A seat's "verdict", "reasons" and "margins_db" as `test --json` writes them.
void AddVerdictJson(JsonObject& o, const UnitVerdict& v);
// The counts and the thresholds they were judged by.
std::string SummaryJson(const VerdictSummary& s, const VerdictThresholds& t);
// The value of --fail-on: the verdict at or below which a seat fails the gate.
Verdict ParseFailOn(const std::string& value);

}  // namespace vl::cli
