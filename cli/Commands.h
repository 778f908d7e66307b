#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vl::cli {

// One option of a subcommand as its help shows it.
struct OptionHelp {
  std::string_view Name;     // with its value, "--samples N"
  std::string_view Default;  // empty: none worth saying (a flag that is off, a list)
  std::string_view Meaning;
};

struct ExitHelp {
  int Status;
  std::string_view Meaning;
};

using CommandRunner = int (*)(const std::vector<std::string>& args, std::ostream& out,
                              std::ostream& err);

// A subcommand of vlinstall-cli: how it runs and everything its --help says.
struct Command {
  std::string_view Name;
  CommandRunner Run;
  std::string_view Usage;  // the synopsis its usage errors print too
  std::string_view Summary;
  std::vector<OptionHelp> Options;
  std::vector<ExitHelp> Exits;
};

// Every subcommand, in the order the program's usage lists them.
const std::vector<Command>& Commands();
// The subcommand called `name`; null when there is none.
const Command* FindCommand(std::string_view name);

// What `vlinstall-cli COMMAND --help` prints.
std::string HelpText(const Command& command);
// What `vlinstall-cli --help` prints: each subcommand's synopsis and summary.
std::string ProgramUsage();
// The manual page's COMMANDS section in roff: every subcommand with its synopsis, summary,
// options and exit statuses, from the same table as its --help.
std::string ManPageCommands();
// True when the arguments after the subcommand ask for its help.
bool AsksForHelp(const std::vector<std::string>& args);

}  // namespace vl::cli
