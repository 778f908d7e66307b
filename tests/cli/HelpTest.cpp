// vlinstall-cli's help: every subcommand explains its options and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "CliTest.h"
#include "Commands.h"

namespace vl {
namespace {

using Help = CliTest;

// For each command, every option named in its synopsis must have an entry, and statuses 0 and 2
// must be among its exits. Its --help must print exactly HelpText, even with --json given, because
// Cli skips the JSON check when --help is present.
TEST_F(Help, EachCommandExplainsEveryOptionOfItsSynopsis) {
  for (const cli::Command& command : cli::Commands()) {
    SCOPED_TRACE(std::string(command.Name));
    const std::string_view usage = command.Usage;
    for (std::size_t at = usage.find("--"); at != std::string_view::npos;
         at = usage.find("--", at + 2)) {
      // The name runs from "--" to the first space, bracket, parenthesis, bar or newline, so
      // "[--report FILE]" gives "--report". When none follows, find_first_of gives npos and substr
      // takes the rest.
      const std::string name(usage.substr(at, usage.find_first_of(" ])|\n", at) - at));
      EXPECT_TRUE(std::ranges::any_of(command.Options, [&](const cli::OptionHelp& o) {
        // An entry may carry its argument after a space, as "--report FILE", so the name matches
        // whole or as that prefix followed by a space.
        return o.Name == name || o.Name.starts_with(name + " ");
      })) << name;
    }
    // Every command must document success (0) and a usage error (2).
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
    // getline drops the newline, so each printed line may have at most 79 characters.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  }
}

// The overall --help names each command indented and followed by a space. Each wrong call (no
// command, an option, or the word "help") must exit 2, print nothing on standard output, and give
// its reason on standard error.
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

// Runs of white space as one space, so a text compares however it was broken into lines.
std::string OneSpaced(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    // Leading white space is dropped and a trailing run is kept as one space: " a\n b\n" becomes
    // "a b ".
    if (!space)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  return out;
}

// The installed manual says, command by command, what --help says: the synopsis, every option
// with its default and every exit status, in the same order.
TEST_F(Help, TheManualPageSaysWhatEachHelpSays) {
  // MANPAGER=cat makes man write the rendered page to its standard output instead of a pager. The
  // wide MANWIDTH and the C locale keep the text comparable once it is one-spaced.
  const auto man = test::RunProgram("/usr/bin/man", {"-l", VL_CLI_MANPAGE},
                                    {{"MANWIDTH", "200"}, {"LC_ALL", "C"}, {"MANPAGER", "cat"}});
  ASSERT_EQ(man.Exit, 0) << man.Err;
  const std::string page = OneSpaced(man.Out);
  for (const cli::Command& command : cli::Commands()) {
    SCOPED_TRACE(std::string(command.Name));
    const std::string usage = OneSpaced("usage: " + std::string(command.Usage));
    const std::size_t begin = page.find(usage);
    ASSERT_NE(begin, std::string::npos) << page;
    // A command's section runs from its synopsis to the next "usage: vlinstall-cli ", or to the
    // end of the page. begin + 1 keeps the search from finding this same synopsis.
    const std::string section =
        page.substr(begin, page.find("usage: vlinstall-cli ", begin + 1) - begin);
    const std::string help = OneSpaced(Cli({std::string(command.Name), "--help"}).Out);
    std::vector<std::string> entries;
    for (const cli::OptionHelp& o : command.Options)
      entries.push_back(
          OneSpaced(std::string(o.Name) + " " + std::string(o.Meaning) +
                    (o.Default.empty() ? "" : " (default: " + std::string(o.Default) + ")")));
    for (const cli::ExitHelp& e : command.Exits)
      entries.push_back(std::to_string(e.Status) + " " + OneSpaced(std::string(e.Meaning)));
    std::size_t inPage = 0, inHelp = 0;
    // Each search starts where the previous entry was found, so the entries must appear in this
    // order in both texts. After the first miss the loop stops, since a search from npos finds
    // nothing.
    for (const std::string& entry : entries) {
      inPage = section.find(entry, inPage);
      inHelp = help.find(entry, inHelp);
      EXPECT_NE(inPage, std::string::npos) << entry << "\nnot in the manual:\n" << section;
      EXPECT_NE(inHelp, std::string::npos) << entry << "\nnot in --help:\n" << help;
      if (inPage == std::string::npos || inHelp == std::string::npos) break;
    }
  }
}

}  // namespace
}  // namespace vl
