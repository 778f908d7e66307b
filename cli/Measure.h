#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vl::cli {

constexpr const char* LevelsUsage =
    "vlinstall-cli levels [--samples N] [--device PATH | --port N] [--offline N] [--retries N]\n"
    "                     [--json]";
constexpr const char* MeasureUsage =
    "vlinstall-cli measure UNIT_ID... [--device PATH | --port N] [--offline N] [--retries N]\n"
    "                      [--json]";

// Samples the four CU channels one after the other and prints their statistics.
int RunLevels(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Measures each unit in turn on all four channels and prints its statistics.
int RunMeasure(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vl::cli
