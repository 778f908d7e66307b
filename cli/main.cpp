#include <QGuiApplication>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CliCommon.h"
#include "Identify.h"
#include "MapCommand.h"
#include "Measure.h"
#include "RegisterCommand.h"
#include "TestCommand.h"

namespace {

constexpr const char* Usage =
    "usage: vlinstall-cli <command> [options]\n"
    "\n"
    "commands:\n"
    "  identify [--device PATH | --port N] [--offline N] [--json]\n"
    "      put the Central Unit under remote control, print its identity, release it\n"
    "  levels [--samples N] [--device PATH | --port N] [--offline N] [--json]\n"
    "      sample the noise of the CU's four receivers (N readings each, 1..20, default 4)\n"
    "  measure UNIT_ID... [--device PATH | --port N] [--offline N] [--json]\n"
    "      measure each delegate unit on the four channels, with its battery and levels\n"
    "  test [--device PATH | --port N] [--what all|selected|cu] [--time HH:MM:SS]\n"
    "       [--samples N] [--timeout N] [--offline N] [--unit raw|uv] [--report FILE]... [--json]\n"
    "      the signal level test over the test list, results written into the test table\n"
    "  register [--device PATH | --port N] [--offline N] [--expected N] [--keypress] [--clear]\n"
    "           [--time HH:MM:SS] [--json]\n"
    "      add the delegate units that register remotely to the test list\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> all(argv + 1, argv + argc);
  // For the folders and the settings file the window program uses; a report needs fonts and a
  // painter, which the offscreen platform gives without a display.
  const bool report =
      !all.empty() &&
      ((all[0] == "test" && std::find(all.begin(), all.end(), "--report") != all.end()) ||
       (all[0] == "map" && std::find(all.begin(), all.end(), "--png") != all.end()));
  if (report && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::unique_ptr<QCoreApplication> app =
      report ? std::make_unique<QGuiApplication>(argc, argv)
             : std::make_unique<QCoreApplication>(argc, argv);
  if (all.empty() || all[0] == "--help" || all[0] == "-h") {
    (all.empty() ? std::cerr : std::cout) << Usage;
    return all.empty() ? vl::cli::ExitUsage : vl::cli::ExitOk;
  }
  const std::vector<std::string> args(all.begin() + 1, all.end());
  vl::cli::InstallInterruptHandler();
  try {
    if (all[0] == "identify") return vl::cli::RunIdentify(args, std::cout, std::cerr);
    if (all[0] == "levels") return vl::cli::RunLevels(args, std::cout, std::cerr);
    if (all[0] == "measure") return vl::cli::RunMeasure(args, std::cout, std::cerr);
    if (all[0] == "test") return vl::cli::RunTestCommand(args, std::cout, std::cerr);
    if (all[0] == "register") return vl::cli::RunRegister(args, std::cout, std::cerr);
    if (all[0] == "map") return vl::cli::RunMapCommand(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "vlinstall-cli: internal error: " << e.what() << "\n";
    return vl::cli::ExitInternal;
  }
  std::cerr << "vlinstall-cli: unknown command \"" << all[0] << "\"\n" << Usage;
  return vl::cli::ExitUsage;
}
