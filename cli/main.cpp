#include <iostream>
#include <string>
#include <vector>

#include "CliCommon.h"
#include "Identify.h"

namespace {

constexpr const char* Usage =
    "usage: vlinstall-cli <command> [options]\n"
    "\n"
    "commands:\n"
    "  identify [--device PATH | --port N] [--offline N] [--json]\n"
    "      put the Central Unit under remote control, print its identity, release it\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> all(argv + 1, argv + argc);
  if (all.empty() || all[0] == "--help" || all[0] == "-h") {
    (all.empty() ? std::cerr : std::cout) << Usage;
    return all.empty() ? vl::cli::ExitUsage : vl::cli::ExitOk;
  }
  const std::vector<std::string> args(all.begin() + 1, all.end());
  vl::cli::InstallInterruptHandler();
  try {
    if (all[0] == "identify") return vl::cli::RunIdentify(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "vlinstall-cli: internal error: " << e.what() << "\n";
    return vl::cli::ExitInternal;
  }
  std::cerr << "vlinstall-cli: unknown command \"" << all[0] << "\"\n" << Usage;
  return vl::cli::ExitUsage;
}
