#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vl::cli {

constexpr const char* MapUsage =
    "vlinstall-cli map import FILE.csv | map export FILE.csv | map [--svg FILE] [--png FILE]";

// The room map of the test list: a venue plan read in or written out as seat,x,y lines, or the
// map of the last test drawn into an SVG or PNG file.
int RunMapCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vl::cli
