#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliCommon.h"
#include "Commands.h"
#include "ReportFile.h"

int main(int argc, char** argv) {
  const std::vector<std::string> all(argv + 1, argv + argc);
  if (all.empty() || all[0] == "--help" || all[0] == "-h") {
    (all.empty() ? std::cerr : std::cout) << vl::cli::ProgramUsage();
    return all.empty() ? vl::cli::ExitUsage : vl::cli::ExitOk;
  }
  if (all[0] == "--version") {
    std::cout << "vlinstall-cli " VL_VERSION "\n";
    return vl::cli::ExitOk;
  }
  const vl::cli::Command* command = vl::cli::FindCommand(all[0]);
  if (!command) {
    std::cerr << "vlinstall-cli: unknown command \"" << all[0] << "\"\n" << vl::cli::ProgramUsage();
    return vl::cli::ExitUsage;
  }
  const std::vector<std::string> args(all.begin() + 1, all.end());
  if (vl::cli::AsksForHelp(args)) {
    std::cout << vl::cli::HelpText(*command);
    return vl::cli::ExitOk;
  }
  // Before Qt starts, which takes a while: an early Ctrl+C still releases the CU.
  vl::cli::InstallInterruptHandler();
  // For the folders and the settings file the window program uses; a picture needs fonts and a
  // painter, which a platform without a display gives: the map's PNG and the room picture in an
  // RTF report (PDF files are written without Qt, workbooks hold no picture). Qt on Windows has no
  // offscreen platform; its minimal one reads the system's fonts when asked to.
  bool pictures =
      command->Name == "map" && std::find(args.begin(), args.end(), "--png") != args.end();
  const bool reports = command->Name == "test" || command->Name == "history";
  for (auto a = args.begin(); reports && a != args.end(); ++a)
    if (*a == "--report" && a + 1 != args.end() &&
        vl::ReportFormatOf(QString::fromStdString(a[1])) == vl::ReportFormat::Rtf)
      pictures = true;
  if (pictures && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
#ifdef _WIN32
    qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  // The platform looks into the session's runtime folder as it starts and warns when there is
  // none (a service, a shell without a login session): this run gets a private one of its own.
  std::optional<QTemporaryDir> runtime;
  if (pictures && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtime.emplace(QDir::tempPath() + "/vlinstall-cli-runtime-XXXXXX");
    if (runtime->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
  }
  const std::unique_ptr<QCoreApplication> app =
      pictures ? std::make_unique<QGuiApplication>(argc, argv)
               : std::make_unique<QCoreApplication>(argc, argv);
  try {
    return command->Run(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "vlinstall-cli: internal error: " << e.what() << "\n";
    return vl::cli::ExitInternal;
  }
}
