#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vl::cli {

constexpr const char* HistoryUsage =
    "vlinstall-cli history [--json]\n"
    "       vlinstall-cli history show ID [--json]\n"
    "       vlinstall-cli history compare A B [--json]\n"
    "       vlinstall-cli history report ID --report FILE...\n"
    "       vlinstall-cli history delete ID...\n"
    "       vlinstall-cli history certificate [--since ID] [--json] [--report FILE]...\n"
    "                                         [--fail-on weak|fail]";

// The tests kept in the history: listed, shown, compared, reported again, deleted; and the
// certificate of the test list from them.
int RunHistoryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vl::cli
