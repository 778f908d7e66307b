#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vl::cli {

constexpr const char* TestUsage =
    "vlinstall-cli test [--device PATH | --port N] [--what all|selected|cu] [--time HH:MM:SS]\n"
    "                   [--samples N] [--timeout N] [--offline N] [--retries N] [--unit raw|uv]\n"
    "                   [--report FILE]... [--fail-on weak|fail] [--json]";

// The signal level test on the test table, as the window program runs it.
int RunTestCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vl::cli
