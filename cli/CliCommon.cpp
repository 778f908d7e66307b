/*
 * Shared pieces of the command-line tool: option parsing that throws UsageError, values read from
 * the saved settings, the work folder and data module, and Ctrl+C handling. Interrupts are counted
 * in an atomic. Once HandInterruptsTo has named a link, the first interrupt asks it to cut its
 * exchange short and any later one tells it to give up. Without a link, interrupts are only
 * counted, which Interrupted and InterruptCount report.
 */
#include "CliCommon.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <iostream>
#include <set>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include "DataModule1.h"
#include "Regstri.h"

namespace vl::cli {

namespace {
// Shared with the signal handler, hence atomics only; the link pointer must be lock-free because
// the handler reads it.
std::atomic<int> interrupts{0};
std::atomic<sercomm*> interruptedLink{nullptr};
static_assert(std::atomic<sercomm*>::is_always_lock_free, "read in a signal handler");

constexpr const char StoppingText[] = "vlinstall-cli: Stopping: the Central Unit is released...\n";

// Only what a signal handler may do: atomics and write().
extern "C" void OnInterrupt(int) {
  // The count includes this interrupt: the first one gives 1.
  const int count = interrupts.fetch_add(1, std::memory_order_relaxed) + 1;
  // Acquire pairs with the release store in HandInterruptsTo, so a link set there is seen whole.
  sercomm* link = interruptedLink.load(std::memory_order_acquire);
  if (!link) return;
  if (count == 1) {
    // The size minus one leaves out the terminating zero.
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, StoppingText, sizeof StoppingText - 1);
    link->CutShort();
  } else {
    link->GiveUp();
  }
}

#ifdef _WIN32
// Ctrl+C, Ctrl+Break and the console's close: handled like SIGINT and SIGTERM.
BOOL WINAPI OnConsoleControl(DWORD) {
  // Returning TRUE marks the event handled, so the default handler that ends the process does not
  // run.
  OnInterrupt(0);
  return TRUE;
}
#endif
}  // namespace

// The whole text must be the number: "12x" stops with used 2 against size 3 and is rejected. A
// text stoi cannot read, or one outside int's range, ends with used 0. The bounds are inclusive:
// ("--port", "0", 1, 256) throws.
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

// Takes one link option at args[i] and moves i past its value. Returns false for anything else, so
// the caller can offer that argument elsewhere.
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
  // Checked after each option, so whichever of --device and --port comes second throws.
  if (!options.Device.empty() && options.Port != 0)
    throw UsageError{"--device and --port exclude each other"};
  return true;
}

LinkOptions ParseCommandLine(const std::vector<std::string>& args, const OptionHandler& extra) {
  LinkOptions options;
  // Each argument is offered to the link options first and then to `extra`, which may also move i.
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

// What `read` takes from the saved settings; a stored value it cannot use is said on standard
// error, once in the program's life.
template <typename Read>
auto ReadSaved(Read read) {
  const std::unique_ptr<SettingsStore> settings = OpenProgramKeyToRead();
  auto value = read(*settings);
  // Static in a function template: there is one set per distinct `read` type, so each caller's
  // lambda keeps its own record of what it has said.
  static std::set<std::string> said;
  for (const std::string& text : settings->Ignored)
    if (said.insert(text).second) std::cerr << "vlinstall-cli: " << text << "\n";
  return value;
}

void ApplyPortChoice(const LinkOptions& options, sercomm& link) {
  ReadSaved([&](SettingsStore& settings) {
    // A negative Retries takes the saved count.
    link.LinkRetries = options.Retries >= 0 ? static_cast<std::uint32_t>(options.Retries)
                                            : ReadLinkRetries(settings);
    // --device wins. Otherwise --port clears any saved device so the number is used, and without
    // either option both come from the settings.
    if (!options.Device.empty()) {
      link.PortDevice = options.Device;
    } else if (options.Port != 0) {
      link.PortDevice.clear();
      link.PortNumber = options.Port;
    } else {
      link.PortDevice = ReadComPortDevice(settings).toStdString();
      link.PortNumber = ReadComPortNumber(settings);
    }
    return true;
  });
}

VerdictThresholds SavedVerdictThresholds() {
  return ReadSaved([](SettingsStore& settings) { return ReadVerdictThresholds(settings); });
}

int RoomRowLength() {
  return ReadSaved([](SettingsStore& settings) { return ReadRoomRowLength(settings); });
}

std::filesystem::path WorkFolder() {
  return QFile::encodeName(WorkFolderIn(AppDataFolder())).toStdString();
}

bool CreateDataModule(TDM1& dataModule, std::ostream& err) {
  // The data module is opened on the work folder and the program's own folder.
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
  // sa_flags stays zero, so with no SA_RESTART a blocking call that the signal interrupts returns
  // with EINTR instead of resuming.
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
#endif
}

void HandInterruptsTo(sercomm* link) {
  interruptedLink.store(link, std::memory_order_release);
}

// "\r\n" becomes a space and a lone '\r' is removed, while a lone '\n' stays. Example: "a\r\nb\r"
// gives "a b".
std::string OneLine(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.replace(at, 2, " ");
  std::erase(text, '\r');
  return text;
}

bool Interrupted() {
  return InterruptCount() > 0;
}

int InterruptCount() {
  return interrupts.load(std::memory_order_relaxed);
}

// Hundredths as "major.minor" with two digits: 123 gives "1.23" and 5 gives "0.05"; 0 shows as
// dashes.
std::string FormatVersionText(std::uint16_t hundredths) {
  if (hundredths == 0) return "- - -";
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

}  // namespace vl::cli
