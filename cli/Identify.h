#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vl::cli {

constexpr const char* IdentifyUsage =
    "vlinstall-cli identify [--device PATH | --port N] [--offline N] [--retries N] [--json]";

// Puts the CU under remote control, prints its identity and releases it. Returns the exit status.
int RunIdentify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vl::cli
