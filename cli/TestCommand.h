#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "TestRun.h"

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

}  // namespace vl::cli
