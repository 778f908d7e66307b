#include "CliCommon.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "DataModule1.h"
#include "Regstri.h"

namespace vl::cli {

namespace {
std::atomic<int> interrupts{0};

#ifdef _WIN32
// Ctrl+C, Ctrl+Break and the console's close: counted like SIGINT and SIGTERM.
BOOL WINAPI OnConsoleControl(DWORD) {
  interrupts.fetch_add(1, std::memory_order_relaxed);
  return TRUE;
}
#else
extern "C" void OnInterrupt(int) {
  interrupts.fetch_add(1, std::memory_order_relaxed);
}
#endif
}  // namespace

int ParseIntOption(const std::string& name, const std::string& value, int low, int high) {
  std::size_t used = 0;
  int n = 0;
  try {
    n = std::stoi(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != value.size() || n < low || n > high)
    throw UsageError{name + " takes a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not \"" + value + "\""};
  return n;
}

bool ParseLinkOption(const std::vector<std::string>& args, std::size_t& i, LinkOptions& options) {
  const std::string& a = args[i];
  if (a == "--json") {
    options.Json = true;
    return true;
  }
  if (a != "--device" && a != "--port" && a != "--offline" && a != "--retries") return false;
  if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
  const std::string& value = args[++i];
  if (a == "--device") {
    if (value.empty()) throw UsageError{"--device needs a path"};
    options.Device = value;
  } else if (a == "--port") {
    options.Port = ParseIntOption(a, value, 1, 256);
  } else if (a == "--retries") {
    options.Retries = ParseIntOption(a, value, 0, static_cast<int>(sercomm::MaxLinkRetries));
  } else {
    options.Offline = ParseIntOption(a, value, 1, 20);
  }
  if (!options.Device.empty() && options.Port != 0)
    throw UsageError{"--device and --port exclude each other"};
  return true;
}

LinkOptions ParseCommandLine(const std::vector<std::string>& args, const OptionHandler& extra) {
  LinkOptions options;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!ParseLinkOption(args, i, options) && !(extra && extra(args, i)))
      throw UsageError{(args[i].starts_with("-") ? "unknown option " : "unexpected argument ") +
                       args[i]};
  return options;
}

int UsageFailure(std::ostream& err, const UsageError& e, const char* usage) {
  err << "vlinstall-cli: " << e.Message << "\nusage: " << usage << "\n";
  return ExitUsage;
}

void ApplyPortChoice(const LinkOptions& options, sercomm& link) {
  const std::unique_ptr<SettingsStore> settings = OpenProgramKeyToRead();
  link.LinkRetries = options.Retries >= 0 ? static_cast<std::uint32_t>(options.Retries)
                                          : ReadLinkRetries(*settings);
  if (!options.Device.empty()) {
    link.PortDevice = options.Device;
    return;
  }
  if (options.Port != 0) {
    link.PortDevice.clear();
    link.PortNumber = options.Port;
    return;
  }
  link.PortDevice = ReadComPortDevice(*settings).toStdString();
  link.PortNumber = ReadComPortNumber(*settings);
}

VerdictThresholds SavedVerdictThresholds() {
  return ReadVerdictThresholds(*OpenProgramKeyToRead());
}

int RoomRowLength() {
  return ReadRoomRowLength(*OpenProgramKeyToRead());
}

std::filesystem::path WorkFolder() {
  return QFile::encodeName(WorkFolderIn(AppDataFolder())).toStdString();
}

bool CreateDataModule(TDM1& dataModule, std::ostream& err) {
  if (dataModule.DataModuleCreate(
          WorkFolder(), QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()))
    return true;
  err << "vlinstall-cli: " << dataModule.ErrorText() << "\n";
  return false;
}

void InstallInterruptHandler() {
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
#endif
}

bool Interrupted() {
  return InterruptCount() > 0;
}

int InterruptCount() {
  return interrupts.load(std::memory_order_relaxed);
}

std::string FormatVersionText(std::uint16_t hundredths) {
  if (hundredths == 0) return "- - -";
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

}  // namespace vl::cli
