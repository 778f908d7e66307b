#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vl::cli {

constexpr const char* RegisterUsage =
    "vlinstall-cli register [--device PATH | --port N] [--offline N] [--retries N]\n"
    "                       [--expected N] [--keypress] [--clear] [--time HH:MM:SS] [--json]";

// Remote registration into the test table, as the test list editor's "Remote" panel runs it.
int RunRegister(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vl::cli
