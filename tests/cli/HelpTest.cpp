// vlinstall-cli's help: every subcommand explains its options and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "CliTest.h"
#include "Commands.h"

namespace vl {
namespace {

using Help = CliTest;

TEST_F(Help, EachCommandExplainsEveryOptionOfItsSynopsis) {
  for (const cli::Command& command : cli::Commands()) {
    SCOPED_TRACE(std::string(command.Name));
    const std::string_view usage = command.Usage;
    for (std::size_t at = usage.find("--"); at != std::string_view::npos;
         at = usage.find("--", at + 2)) {
      const std::string name(usage.substr(at, usage.find_first_of(" ])|\n", at) - at));
      EXPECT_TRUE(std::ranges::any_of(command.Options, [&](const cli::OptionHelp& o) {
        return o.Name == name || o.Name.starts_with(name + " ");
      })) << name;
    }
    for (const int status : {0, 2})
      EXPECT_TRUE(std::ranges::any_of(command.Exits, [&](const cli::ExitHelp& e) {
        return e.Status == status;
      })) << status;

    const auto run = Cli({std::string(command.Name), "--json", "--help"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, cli::HelpText(command));
    EXPECT_TRUE(run.Out.starts_with("usage: vlinstall-cli " + std::string(command.Name)));
    // Below the synopsis the text fits a terminal of 80 columns.
    std::istringstream lines(run.Out.substr(run.Out.find("\n\n")));
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  }
}

TEST_F(Help, TheProgramUsageListsEveryCommand) {
  const auto asked = Cli({"--help"});
  EXPECT_EQ(asked.Exit, 0);
  for (const cli::Command& command : cli::Commands())
    EXPECT_NE(asked.Out.find("  " + std::string(command.Name) + " "), std::string::npos)
        << command.Name;
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } mistakes[] = {{{}, "usage: vlinstall-cli <command>"},
                  {{"--bogus"}, "unknown command \"--bogus\""},
                  {{"help"}, "unknown command \"help\""}};
  for (const auto& m : mistakes) {
    const auto run = Cli(m.Args);
    EXPECT_EQ(run.Exit, 2);
    EXPECT_TRUE(run.Out.empty());
    EXPECT_NE(run.Err.find(m.Says), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace vl
