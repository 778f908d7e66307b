#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vl::cli {

constexpr const char* ListUsage =
    "vlinstall-cli list [--json]\n"
    "       vlinstall-cli list add SEAT UNIT [--test yes|no]\n"
    "       vlinstall-cli list remove SEAT...\n"
    "       vlinstall-cli list mark (SEAT... | --all | --verdict VERDICT,...) yes|no\n"
    "       vlinstall-cli list clear\n"
    "       vlinstall-cli list import PATH [--overwrite yes|no] [--json]";

// Shows or changes the test list in the test table, on the table's rules as the editor does.
int RunList(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vl::cli
