// vlsim: a simulated Central Unit with delegate units on a pseudo-terminal, for demonstrations
// and for learning the tool without hardware.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the started program inherits this process's environment.
extern char** environ;
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimServer.h"
#include "SiteFile.h"
#include "SystemText.h"

namespace {

using namespace vl::sim;

// Printed on stdout for --help and on stderr after a usage error.
constexpr const char* Usage =
    "usage: vlsim [--site FILE | --units N] [--cu-version V] [--du-version V] [--du8k V]\n"
    "             [--du16k V] [--serial N] [--held-reports N] [--report-delay MS]\n"
    "             [--word-pair-reads N] [--keep-reports] [--pace] [--link PATH]\n"
    "             [--drop-rate P] [--corrupt-rate P] [--silent] [--reply-delay MS]\n"
    "             [--vanish-after MS] [--dead ID,...] [--seed S] [--tcp [ADDRESS:]PORT]\n"
    "             [--run PROGRAM [ARGUMENT...]]\n"
    "       vlsim --version\n"
    "Versions are in hundredths (213 = 2.13). Prints the device to open as its first line and\n"
    "runs until interrupted. --tcp serves the CU on a TCP port (on 127.0.0.1 unless an address\n"
    "is given; port 0 takes a free one) instead of a pseudo-terminal, as a serial device server\n"
    "does: clients open tcp:ADDRESS:PORT. --run starts PROGRAM once the CU is served and ends\n"
    "with it, with its exit status (the rest of the command line is its own). The site file\n"
    "format is described in sim/README.md.\n";

// Upper bound for --units.
constexpr std::size_t MaxDemoUnits = 10000;

// The CU settings go straight into Config, while the options that depend on the units (site,
// --units, --report-delay, --dead) wait here for BuildUnits.
struct Options {
  CuConfig Config;
  Pacing Pace = Pacing::Off;
  std::string Link;
  std::optional<std::pair<std::string, std::uint16_t>> Tcp;
  std::string Site;
  std::size_t Units = 0;
  // Set by --units even for the value 0, so --units 0 still conflicts with --site.
  bool UnitsGiven = false;
  // Empty unless given, so units keep their own delays; when given it overrides every unit's
  // delay.
  std::optional<vl::Tick> ReportDelay;
  // Comma-separated addresses, kept as text until the units exist.
  std::string Dead;
  std::vector<std::string> Run;
  bool Help = false;
  bool Version = false;
};

// Returns a parser that writes `target` only when the whole text is a number in [min, max];
// `target` is captured by reference and must outlive the function. Without explicit bounds, min
// and max come from numeric_limits.
template <class T>
std::function<bool(std::string_view)> Number(T& target, T min = std::numeric_limits<T>::min(),
                                             T max = std::numeric_limits<T>::max()) {
  return [&target, min, max](std::string_view text) { return ParseNumber(text, min, max, target); };
}

// Stores the text but reports an empty value as bad, so --site "" is a usage error rather than
// meaning no site.
std::function<bool(std::string_view)> Text(std::string& target) {
  return [&target](std::string_view text) {
    target = text;
    return !text.empty();
  };
}

// Fills `options` from the command line; false with `error` on a usage error.
bool ParseArguments(int argc, char** argv, Options& options, std::string* error) {
  CuConfig& config = options.Config;
  FaultSettings& faults = config.Faults;
  // The lambdas capture `options` and `config` by reference, so this map must not outlive the
  // call.
  const std::map<std::string_view, std::function<bool(std::string_view)>> valued{
      {"--site", Text(options.Site)},
      {"--units",
       [&](std::string_view text) {
         options.UnitsGiven = true;
         return ParseNumber<std::size_t>(text, 0, MaxDemoUnits, options.Units);
       }},
      {"--cu-version", Number(config.CuVersion)},
      {"--du-version", Number(config.DuVersion7k)},
      {"--du8k", Number(config.DuVersion8k)},
      {"--du16k", Number(config.DuVersion16k)},
      {"--serial", Number(config.SerialNumber, 0u, 0xFFFFFFu)},
      {"--held-reports", Number(config.HeldReports, 0u, 1000u)},
      {"--word-pair-reads", Number(config.WordPairReads, 1u, 1000u)},
      {"--report-delay",
       [&](std::string_view text) {
         vl::Tick delay = 0;
         if (!ParseNumber(text, vl::Tick{0}, MaxReportDelay, delay)) return false;
         options.ReportDelay = delay;
         return true;
       }},
      {"--link", Text(options.Link)},
      {"--tcp",
       [&](std::string_view text) {
         std::pair<std::string, std::uint16_t> where;
         if (!vl::net::SplitHostPort(text, "127.0.0.1", where.first, where.second)) return false;
         options.Tcp = where;
         return true;
       }},
      {"--drop-rate", Number(faults.DropRate, 0.0, 1.0)},
      {"--corrupt-rate", Number(faults.CorruptRate, 0.0, 1.0)},
      {"--reply-delay", Number(faults.ReplyDelay)},
      {"--vanish-after", Number(faults.VanishAfter)},
      {"--dead", Text(options.Dead)},
      {"--seed", Number(faults.Seed)},
  };
  // Options are read left to right, so a repeated option keeps its last value; --help and
  // --version only set flags that main checks after parsing succeeded, so an invalid option is
  // reported even alongside --help.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg == "--pace") {
      options.Pace = Pacing::Baud9600;
    } else if (arg == "--silent") {
      faults.Silent = true;
    } else if (arg == "--keep-reports") {
      config.KeepReportsUntilAcknowledged = true;
    } else if (arg == "--run") {
      // Everything after --run belongs to the program, even words that look like vlsim options,
      // hence the break below.
      options.Run.assign(argv + i + 1, argv + argc);
      if (options.Run.empty()) {
        *error = "--run needs a program";
        return false;
      }
      break;
    } else if (const auto option = valued.find(arg); option != valued.end()) {
      // A valued option as the last argument has nothing to read.
      if (i + 1 == argc) {
        *error = std::string(arg) + " needs a value";
        return false;
      }
      if (!option->second(argv[++i])) {
        *error = "bad value '" + std::string(argv[i]) + "' for " + std::string(arg);
        return false;
      }
    } else {
      *error = "unknown option '" + std::string(arg) + "'";
      return false;
    }
  }
  // One seed makes the whole run repeatable.
  config.Seed = faults.Seed;
  // Checked after the loop so the conflict is found whatever the order of the options.
  if (!options.Site.empty() && options.UnitsGiven) {
    *error = "--site and --units exclude each other";
    return false;
  }
  if (options.Tcp && !options.Link.empty()) {
    *error = "--tcp and --link exclude each other";
    return false;
  }
  return true;
}

// The delegate units: the site's or the demo's, with --report-delay and --dead applied.
bool BuildUnits(Options& options, std::string* error) {
  CuConfig& config = options.Config;
  // These replace CuConfig's own defaults whether or not a site is given.
  config.Noise = DemoNoise;  // a site file's noise and mute lines replace them
  config.MuteLevels = DemoMute;
  if (!options.Site.empty()) {
    if (!LoadSiteFile(options.Site, config, error)) return false;
  } else {
    // With neither --site nor --units, options.Units is 0 and the CU has no delegate units.
    config.Units = DemoUnits(options.Units);
  }
  // Applied after loading, so it also overrides a site file's delay= options.
  if (options.ReportDelay) {
    for (UnitConfig& unit : config.Units) unit.ReportDelay = *options.ReportDelay;
  }
  // For "1001,1003" the first pass takes "1001" and removes five characters, the second takes
  // "1003" and removes min(4, 5) = 4, leaving nothing; an empty entry, as in "1001,,1003", fails
  // the number check and is reported.
  std::string_view dead = options.Dead;
  while (!dead.empty()) {
    const std::string_view id = dead.substr(0, dead.find(','));
    dead.remove_prefix(std::min(dead.size(), id.size() + 1));
    std::uint32_t address = 0;
    auto unit = config.Units.end();
    if (ParseNumber(id, 1u, MaxUnitAddress, address))
      unit = std::ranges::find(config.Units, address, &UnitConfig::Address);
    if (unit == config.Units.end()) {
      *error = "--dead: '" + std::string(id) + "' is not a unit of this site";
      return false;
    }
    // The unit stays configured; only its chance of reporting on a key press becomes 0.
    unit->AnswerProbability = 0;
  }
  return true;
}

#ifdef _WIN32

// Called only after the server has started, so on Windows --link always ends the run with status
// 1.
bool MakeLink(const std::string& link, const std::string&, std::string* error) {
  *error = link + ": there are no device links on Windows";
  return false;
}

void RemoveLink(const std::string&, const std::string&) {}

// Ctrl+C, Ctrl+Break or the console's close end the wait.
HANDLE stopRequested = nullptr;

// Setting the event wakes Wait, and returning TRUE keeps the default handler from ending the
// process at once.
BOOL WINAPI OnConsoleControl(DWORD) {
  SetEvent(stopRequested);
  return TRUE;
}

class StopRequest {
 public:
  StopRequest() {
    // Manual-reset and initially unsignaled, so once set it stays set.
    stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  }
  ~StopRequest() {
    if (program_) CloseHandle(program_);
  }
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  bool Start(const std::vector<std::string>& command, std::string* error) {
    std::wstring line = vl::CommandLine(
        command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW needs a writable command line, hence the wstring passed through data().
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
      *error = command.front() + ": " + vl::WindowsErrorText(GetLastError());
      return false;
    }
    // Only the process handle is needed, for waiting and for the exit code.
    CloseHandle(started.hThread);
    program_ = started.hProcess;
    return true;
  }
  int Wait() {
    // The stop event comes first, so it is reported if both are signaled; any other result,
    // including a failed wait, yields 0. Without a started program only the event is waited on.
    const HANDLE waits[] = {stopRequested, program_};
    if (WaitForMultipleObjects(program_ ? 2 : 1, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
      return 0;
    DWORD status = 0;
    GetExitCodeProcess(program_, &status);
    return static_cast<int>(status);
  }

 private:
  HANDLE program_ = nullptr;
};

#else

// SIGINT and SIGTERM, and SIGCHLD of the program started, blocked before the server thread
// starts so that only Wait sees them.
class StopRequest {
 public:
  // Threads created afterwards inherit this mask, which is why main constructs StopRequest before
  // starting the server.
  StopRequest() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }

  // The program starts with no signal blocked, as it would from a shell.
  bool Start(const std::vector<std::string>& command, std::string* error) {
    // A copy, because posix_spawnp takes non-const char* pointers, which point into these strings.
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // Without this the program would inherit the blocked SIGINT, SIGTERM and SIGCHLD.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // posix_spawnp searches PATH for a name without a slash and returns an error number rather
    // than setting errno.
    const int failed = posix_spawnp(&program_, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
      *error = command.front() + ": " + vl::ErrnoText(failed);
      return false;
    }
    return true;
  }
  // 0 after SIGINT or SIGTERM; the started program's exit status (128 + the signal that ended
  // it) when it ends first.
  int Wait() {
    for (;;) {
      int signal = 0;
      // Blocks until one of the three signals is pending and takes it.
      sigwait(&signals_, &signal);
      if (signal != SIGCHLD) return 0;
      int status = 0;
      // Without a started program SIGCHLD is ignored; WNOHANG returns at once when the program has
      // not ended, and the loop waits again. A program ended by SIGTERM (15) gives 143.
      if (program_ > 0 && waitpid(program_, &status, WNOHANG) == program_)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }

 private:
  sigset_t signals_;
  pid_t program_ = 0;
};

// Points `link` at `device`, replacing an older link but never another kind of file.
bool MakeLink(const std::string& link, const std::string& device, std::string* error) {
  // lstat examines the link itself rather than its target, so an old link whose target is gone is
  // still found and replaced.
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      *error = link + " exists and is not a symbolic link";
      return false;
    }
    // If this fails, symlink below fails because the name still exists.
    unlink(link.c_str());
  }
  if (symlink(device.c_str(), link.c_str()) != 0) {
    *error = link + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Removes `link` unless someone has pointed it elsewhere meanwhile.
void RemoveLink(const std::string& link, const std::string& device) {
  std::array<char, 4096> target{};
  // One byte is kept free, and readlink adds no terminator, so the comparison uses the count n; a
  // link that is gone or points elsewhere is left alone.
  const ssize_t n = readlink(link.c_str(), target.data(), target.size() - 1);
  if (n > 0 && std::string_view(target.data(), static_cast<std::size_t>(n)) == device)
    unlink(link.c_str());
}

#endif

// 213 gives "2.13" and 5 gives "0.05"; the largest value, 65535, gives "655.35", well within 16
// characters.
std::string Version(std::uint16_t hundredths) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%u.%02u", hundredths / 100u, hundredths % 100u);
  return text.data();
}

}  // namespace

// Exits with 2 after a usage or unit error, 1 when the server, the link or the program cannot
// start, 0 after a stop request, otherwise with the started program's status.
int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseArguments(argc, argv, options, &error)) {
    std::cerr << "vlsim: " << error << '\n' << Usage;
    return 2;
  }
  if (options.Help) {
    std::cout << Usage;
    return 0;
  }
  if (options.Version) {
    std::cout << "vlsim " VL_VERSION "\n";
    return 0;
  }
  if (!BuildUnits(options, &error)) {
    std::cerr << "vlsim: " << error << '\n';
    return 2;
  }

  // Constructed before the server, so the signal mask or console handler is in place before any
  // server thread exists.
  StopRequest stop;

  const CuConfig& config = options.Config;
  const std::string summary = "central unit " + Version(config.CuVersion) + ", serial " +
                              std::to_string(config.SerialNumber) + ", " +
                              std::to_string(config.Units.size()) + " delegate units";
  SimServer server(options.Config, vl::Clock::System(), options.Pace);
  if (!(options.Tcp ? server.StartTcp(options.Tcp->first, options.Tcp->second, &error)
                    : server.Start(&error))) {
    std::cerr << "vlsim: " << error << '\n';
    return 1;
  }
  // The link is made only after a successful start, once DevicePath is known.
  if (!options.Link.empty() && !MakeLink(options.Link, server.DevicePath(), &error)) {
    std::cerr << "vlsim: " << error << '\n';
    return 1;
  }
  // Whoever waits for this line may use the device, and the link, at once.
  std::cout << server.DevicePath() << std::endl;
  // The summary goes to stderr, keeping stdout to the device line.
  std::cerr << "vlsim: " << summary << " on " << server.DevicePath() << "; stop with Ctrl+C\n";

  int status = 0;
  // If the program cannot start, the server is still stopped and the link removed below; without
  // --run, Wait returns only on a stop request.
  if (!options.Run.empty() && !stop.Start(options.Run, &error)) {
    std::cerr << "vlsim: " << error << '\n';
    status = 1;
  } else {
    status = stop.Wait();
  }
  // The server stops before the link is removed, and RemoveLink leaves a link that now points
  // elsewhere.
  server.Stop();
  if (!options.Link.empty()) RemoveLink(options.Link, server.DevicePath());
  return status;
}
