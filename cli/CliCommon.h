#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Verdict.h"
#include "commthrd.h"

namespace vl {
class TDM1;
}

namespace vl::cli {

// Exit status of every subcommand.
enum ExitStatus : int {
  ExitOk = 0,
  ExitInternal = 1,
  ExitUsage = 2,
  ExitPort = 3,
  ExitNoContact = 4,
  ExitTestFailed = 5,
  ExitTable = 6,
  ExitReport = 7,       // a report or map file cannot be written
  ExitNotRestored = 8,  // the CU's settings could not all be restored
  ExitVerdict = 9,      // --fail-on: a seat at or below the verdict given
  ExitInput = 10,       // a file to read (a venue plan, the room layout) is unreadable or bad
  ExitHistory = 11,     // the test history cannot be opened or has no such test
  ExitInterrupted = 130,
};

// A usage error: the message goes to standard error and the program exits 2.
struct UsageError {
  std::string Message;
};

// --device PATH | --port N, --offline N, --retries N, --json: the options every link
// subcommand takes.
struct LinkOptions {
  std::string Device;
  int Port = 0;  // 0: from the saved settings
  int Offline = 4;
  int Retries = -1;  // -1: from the saved settings
  bool Json = false;
};

// Consumes the link option at args[i] (and its value); false when args[i] is not one.
// Throws UsageError for a bad value.
bool ParseLinkOption(const std::vector<std::string>& args, std::size_t& i, LinkOptions& options);
// Parses a subcommand's arguments: the link options, and whatever `extra` consumes (it returns
// false for an argument it does not know). Throws UsageError.
using OptionHandler = std::function<bool(const std::vector<std::string>& args, std::size_t& i)>;
LinkOptions ParseCommandLine(const std::vector<std::string>& args, const OptionHandler& extra = {});
// Prints the usage error and the subcommand's usage line; returns ExitUsage.
int UsageFailure(std::ostream& err, const UsageError& e, const char* usage);

// The integer value of option `name`, within [low, high]; throws UsageError otherwise.
int ParseIntOption(const std::string& name, const std::string& value, int low, int high);

// The saved settings are read as the window program reads them (Regstri.h), never written; a
// stored value that cannot be used is named on standard error, once, with what is used instead.
// Chooses the port from the options, else from the saved settings: ComPortDevice, else the COM
// number; and the resends, from --retries, else LinkRetries.
void ApplyPortChoice(const LinkOptions& options, sercomm& link);
// The verdict thresholds the window program saved, defaults for the missing and the invalid.
VerdictThresholds SavedVerdictThresholds();
// The operator's row length for the room's automatic rows; 0 fits them to the page.
int RoomRowLength();

// Prepares and opens the test table where the window program keeps it; false, with the reason
// on `err`, when it cannot (exit status ExitTable).
bool CreateDataModule(TDM1& dataModule, std::ostream& err);
// The folder of the test table and the test history, where the window program keeps them.
std::filesystem::path WorkFolder();

// Ctrl+C (and SIGTERM) sets the flag instead of ending the program, so the CU is released first.
void InstallInterruptHandler();
// While a link is handed in, the first Ctrl+C says at once that the CU is being released and
// cuts its request in progress short; a second one gives up on the CU, so the program ends at
// once, naming what was not written back. Null hands it back.
void HandInterruptsTo(sercomm* link);
bool Interrupted();
// How many times Ctrl+C (or SIGTERM) came so far.
int InterruptCount();

// A message on one terminal line: the window's line breaks become spaces.
std::string OneLine(std::string text);

// Version in hundredths as "1.18"; "- - -" for 0.
std::string FormatVersionText(std::uint16_t hundredths);

}  // namespace vl::cli
