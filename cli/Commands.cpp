/*
 * Holds the one table that describes every subcommand (its runner, synopsis, summary, options with
 * their defaults, and exit statuses) and renders it three ways: a command's --help text, the
 * program's command list, and the roff COMMANDS section of the manual page. The two text
 * renderings go through Wrap, which breaks at spaces to stay left of column 80 and indents
 * continuation lines under the first. The roff rendering goes through Roff instead, so the same
 * strings come out literally under a man-page formatter. FindCommand and AsksForHelp are lookups
 * on the same table and arguments.
 */
#include "Commands.h"

#include <algorithm>
#include <sstream>

#include "CliCommon.h"
#include "HistoryCommand.h"
#include "Identify.h"
#include "ListCommand.h"
#include "MapCommand.h"
#include "Measure.h"
#include "RegisterCommand.h"
#include "TestCommand.h"

namespace vl::cli {

namespace {

// Option texts shared by several subcommands. A command whose option differs in range or meaning
// writes its own OptionHelp inline instead, as test and register do for --offline. The middle
// field is the default shown in parentheses, and an empty one shows none.
constexpr OptionHelp DeviceOption{
    "--device PATH", "the window program's saved settings: ComPortDevice, else ComPortNew",
    "serial device of the CU (/dev/serial/by-id/..., /dev/ttyUSB0, the simulator's "
    "pseudo-terminal; on Windows COM3 or \\\\.\\COM12), or tcp:HOST:PORT for a serial "
    "device server's raw TCP port or vlsim --tcp"};
constexpr OptionHelp PortOption{"--port N", "the saved settings",
                                "COM port N (1..256), which is /dev/ttyS<N-1> (on Windows COMN)"};
// The default of 4 matches LinkOptions::Offline's default of 4 seconds.
constexpr OptionHelp ReplyOption{"--offline N", "4",
                                 "seconds each frame waits for its reply (1..20)"};
// LinkOptions::Retries stays -1 unless --retries is given, and -1 is what sends the choice to the
// saved LinkRetries.
constexpr OptionHelp RetriesOption{
    "--retries N", "the saved LinkRetries, else 2",
    "times a request that is safe to repeat is sent again after a lost or damaged reply (0..3); "
    "a key press is never repeated blindly"};
constexpr OptionHelp JsonOption{"--json", "", "print one JSON object instead of text"};

// Exit statuses that most commands share, numbered as in ExitStatus. A command whose status means
// something narrower lists an inline ExitHelp with the same number instead, as levels and measure
// do for 4.
constexpr ExitHelp Success{0, "success"};
constexpr ExitHelp Internal{1, "unexpected internal error"};
constexpr ExitHelp Usage{2, "usage error"};
constexpr ExitHelp Port{3, "the serial port cannot be opened, is in use or cannot be configured"};
constexpr ExitHelp NoContact{4, "no contact with the CU, or it did not leave remote control"};
// Same status 4 as NoContact, worded for a command that runs the contact check (test).
constexpr ExitHelp Refused{4, "no contact with the CU, or the contact check refused it"};
constexpr ExitHelp Table{6, "the test table cannot be opened or written"};
constexpr ExitHelp NotRestored{
    8,
    "a parameter group the program changed stays changed in the CU (written back at the next "
    "contact)"};
constexpr ExitHelp Interrupt{
    130, "interrupted (Ctrl+C); the CU is released first (a second Ctrl+C ends at once)"};

// Prints `text` from column `indent` on, broken at spaces before column 80.
void Wrap(std::ostream& out, std::string_view text, std::size_t indent, std::size_t column) {
  // Width counts columns 0..78, so text placed from `column` on may take Width - column characters
  // before the line has to break.
  constexpr std::size_t Width = 79;
  while (!text.empty()) {
    std::size_t take = text.size();
    // Only a remainder that would not fit is cut. rfind looks for the last space at or before
    // index room, so the piece printed is at most room characters. Example: at column 26 with 80
    // characters left, room is 53, and a space at index 50 cuts 50 characters, so the line ends at
    // column 76.
    if (column + take > Width) {
      const std::size_t room = Width > column ? Width - column : 0;
      const std::size_t space = text.rfind(' ', room);
      // No space in range, or only one at index 0, means a word longer than the room. It is
      // printed whole up to the first space, overrunning the width rather than being split. With
      // no space at all, find gives npos, and the next line clamps it to the rest of the text.
      take = space == std::string_view::npos || space == 0 ? text.find(' ') : space;
      take = std::min(take, text.size());
    }
    // Every piece ends its line, the last one included, so callers add no newline after Wrap.
    out << text.substr(0, take) << "\n";
    text.remove_prefix(take);
    while (text.starts_with(' ')) text.remove_prefix(1);
    // The spaces at a break are dropped, and continuation lines start at `indent`, which is why
    // the next pass measures from there.
    if (!text.empty()) out << std::string(indent, ' ');
    column = indent;
  }
}

}  // namespace

const std::vector<Command>& Commands() {
  // Built on the first call and returned by reference for the rest of the run, so the pointers
  // FindCommand hands out stay valid. Each entry gives, in Command's field order, the name,
  // runner, synopsis, summary, option help and exit help. Options and exits appear in the order
  // that --help and the manual print them.
  static const std::vector<Command> commands{
      {"identify",
       RunIdentify,
       IdentifyUsage,
       "Puts the Central Unit under remote control, prints its firmware versions, serial number "
       "and generation, and releases it with its settings restored.",
       {DeviceOption, PortOption, ReplyOption, RetriesOption, JsonOption},
       {Success, Internal, Usage, Port, NoContact, NotRestored, Interrupt}},
      {"levels",
       RunLevels,
       LevelsUsage,
       "Samples the noise of the CU's four receivers one channel after the other and prints "
       "maximum, minimum and mean in A/D steps.",
       {{"--samples N", "4", "readings per channel (1..20), at least 100 ms apart"},
        DeviceOption,
        PortOption,
        ReplyOption,
        RetriesOption,
        JsonOption},
       {Success,
        Internal,
        Usage,
        Port,
        {4, "no contact with the CU, the CU lost, or a sampling failed"},
        NotRestored,
        Interrupt}},
      {"measure",
       RunMeasure,
       MeasureUsage,
       "Measures each delegate unit in turn on the CU's four channels and prints its levels, "
       "battery and own audio and data levels. A unit that does not answer is a result.",
       {{"UNIT_ID...", "", "the units to measure (1..16777215), at least one"},
        DeviceOption,
        PortOption,
        ReplyOption,
        RetriesOption,
        JsonOption},
       {{0, "success, also when a unit does not answer"},
        Internal,
        Usage,
        Port,
        {4,
         "no contact with the CU, the CU lost (the units not yet measured are left out), or "
         "it did not leave remote control"},
        NotRestored,
        Interrupt}},
      {"test",
       RunTestCommand,
       TestUsage,
       "Runs the signal level test over the test list as the window program does: the contact "
       "check, the mute and CU levels, then the units pass after pass until the test time is "
       "over. A test is at least one pass: the time is looked at from the end of the first pass "
       "on. The results are written into the test table; Ctrl+C stops at once, the measurement "
       "in progress not counted, and a second Ctrl+C gives up on releasing the CU.",
       {DeviceOption,
        PortOption,
        {"--what all|selected|cu", "selected",
         "test every unit on the list, the units marked for testing, or only the CU"},
        {"--time HH:MM:SS", "01:00:00", "test time"},
        {"--samples N", "4", "readings per channel (4..20)"},
        {"--timeout N", "4", "seconds a unit has to report (4..20)"},
        {"--offline N", "4",
         "misses after which a unit goes off-line (4..20); also the seconds each frame waits for "
         "its reply"},
        RetriesOption,
        {"--unit raw|uv", "raw", "levels in A/D steps or in microvolts"},
        {"--report FILE", "",
         "write the report when the test has ended, as .pdf, .rtf or .xls by the extension; "
         "repeatable"},
        {"--fail-on weak|fail", "",
         "exit 9 when any seat's verdict is that or worse (a seat not tested counts as worse "
         "than Fail); the thresholds are the window program's saved settings"},
        {"--json", "",
         "print one JSON object with the state, the CU, the rows with their "
         "verdicts, and the summary"}},
       {{0, "\"Test done\""},
        Internal,
        Usage,
        Port,
        Refused,
        {5, "\"Test failed\", also when the CU was lost during the test or no unit was measured"},
        {6,
         "the test table cannot be opened, refused the results, or cannot take them: checked "
         "before the CU is contacted (a write taken back, and the free space for the rows)"},
        {7, "a report or the room of the test could not be written (wins over 5)"},
        {8,
         "a parameter group the program changed stays changed in the CU, written back at the "
         "next contact (after 5 and 7)"},
        {9, "--fail-on: a seat at or below that verdict (after 5, 7 and 8)"},
        Interrupt}},
      {"register",
       RunRegister,
       RegisterUsage,
       "Adds the delegate units that register remotely to the test list, as the test list "
       "editor's \"Remote\" panel does: each new unit gets the seat after the highest one.",
       {DeviceOption,
        PortOption,
        {"--offline N", "4", "seconds each frame waits for its reply (4..20)"},
        RetriesOption,
        {"--expected N", "0", "stop after N registrations; 0 for no limit"},
        {"--keypress", "", "first send one key-press command to every unit in range"},
        {"--clear", "", "empty the test list first"},
        {"--time HH:MM:SS", "no limit", "stop when this time is over"},
        {"--json", "", "print one JSON object at the end: contacted, added, already_listed"}},
       {{0, "stopped as asked (Ctrl+C included once auto-adding has started)"},
        Internal,
        Usage,
        Port,
        {4, "no contact with the CU, the contact check refused it, or the CU was lost"},
        Table,
        NotRestored,
        {130, "Ctrl+C before auto-adding started"}}},
      {"list",
       RunList,
       ListUsage,
       "Shows or changes the test list in the test table, on the same rules as the test list "
       "editor: the table is opened exclusively, and a change it refuses is reported with its "
       "text and changes nothing more. Shown are seat, unit, test mark, and the status and "
       "counters of the last test.",
       {{"--json", "",
         "show the list (or the import's summary) as one JSON object; each row carries the "
         "seat's last verdict"},
        {"add SEAT UNIT", "",
         "add a row for delegate unit UNIT (1..16777215) at seat SEAT; a unit that another seat "
         "has already is added with a warning naming that seat"},
        {"--test yes|no", "yes", "with add: whether the new row is tested"},
        {"remove SEAT...", "", "remove the rows of these seats"},
        {"mark SEAT... yes|no", "", "set the test mark of these seats"},
        {"--all", "", "with mark: set the test mark of every row"},
        {"--verdict VERDICT,...", "",
         "with mark: set the mark of the seats whose last verdict is one of these (pass, weak, "
         "fail, not-tested), the other mark on the rest; the last verdict is the newest result "
         "in the history other than Not tested, judged by the saved thresholds, and a seat with "
         "none, or with another unit now, is not-tested"},
        {"clear", "", "remove every row"},
        {"import PATH", "",
         "add the seats of a sibling database's Seating.DB (PATH is the file or its folder) as "
         "the editor's \"Add list...\" does, and print how many were added, overwritten and "
         "kept"},
        {"--overwrite yes|no", "no",
         "with import: whether a seat already on the list takes the imported unit"}},
       {Success,
        Internal,
        Usage,
        {6,
         "the test table cannot be opened or written, refused the change (a unit outside "
         "1..16777215 among them), or names no such seat"},
        {10, "the Seating.DB cannot be read"},
        {11, "mark --verdict: the history cannot be read"}}},
      {"map",
       RunMapCommand,
       MapUsage,
       "Reads or writes the room layout of the test list as seat,x,y lines (a venue plan), or "
       "draws the map of the last test, each seat coloured by its verdict, without a display. "
       "Places count tiles from the room's top-left corner and snap to half a tile.",
       {{"import FILE.csv", "",
         "replace the layout with the plan; a bad line (one longer than 1000 characters "
         "among them), a plan over 10 MB or one that places no seat is refused and nothing "
         "changes"},
        {"export FILE.csv", "", "write every seat's place"},
        {"--svg FILE", "", "draw the map as SVG"},
        {"--png FILE", "", "draw the map as PNG"}},
       {Success,
        Internal,
        Usage,
        Table,
        {7, "a map or layout file could not be written"},
        {10,
         "the plan or the stored layout cannot be read, is over 10 MB, has a bad line, or the "
         "plan places no seat"}}},
      {"history",
       RunHistoryCommand,
       HistoryUsage,
       "Lists the tests kept in the history (every test that ended, newest first), shows one "
       "with its units, verdicts and means per pass, compares two seat by seat (the change of "
       "each mean level in dB, the battery in V), writes the report of one again, deletes "
       "tests, or makes the venue certificate of the test list. Reads while the window program "
       "runs.",
       {{"show ID", "", "one test with its settings, CU levels, units and verdicts"},
        {"compare A B", "", "each seat's change from test A to test B"},
        {"report ID", "", "the report of the test as it ended"},
        {"delete ID...", "", "remove the tests from the history"},
        {"certificate", "",
         "every seat on the test list with its latest result: the newest test from the base on "
         "that measured it, judged by the saved thresholds; a seat not measured since, or with "
         "another unit on the list than the one measured, is Not tested. Reads the test list, "
         "so not while the window program has it open"},
        {"--since ID", "the newest test of every seat then on the list",
         "with certificate: the base test"},
        {"--report FILE", "",
         "with report and certificate: .pdf, .rtf or .xls by the extension; repeatable"},
        {"--fail-on weak|fail", "",
         "with certificate: exit 9 when any seat's verdict is that or worse (Not tested counts "
         "as worse than Fail)"},
        JsonOption},
       {Success,
        Internal,
        Usage,
        {6, "certificate: the test table cannot be opened"},
        {7, "a report could not be written"},
        {9, "certificate --fail-on: a seat at or below that verdict (after 7)"},
        {11, "the history cannot be opened or read, or has no such test"}}},
  };
  return commands;
}

// ranges::find projects each entry onto its Name, so `name` is compared with names only. The
// pointer returned points into the static table.
const Command* FindCommand(std::string_view name) {
  const auto& all = Commands();
  const auto found = std::ranges::find(all, name, &Command::Name);
  return found == all.end() ? nullptr : &*found;
}

std::string HelpText(const Command& command) {
  std::ostringstream out;
  out << "usage: " << command.Usage << "\n\n";
  // The summary starts at column 0, with no indent for its continuation lines.
  Wrap(out, command.Summary, 0, 0);
  // The option column is as wide as the longest option name, with two spaces on each side, so
  // every meaning starts at the same column. Example for test: "--what all|selected|cu" has 22
  // characters, so meanings start at column 26 and wrap back to it.
  std::size_t width = 0;
  for (const OptionHelp& o : command.Options) width = std::max(width, o.Name.size());
  const std::size_t indent = 2 + width + 2;
  out << "\noptions:\n";
  for (const OptionHelp& o : command.Options) {
    // The padding brings the cursor to `indent`. That is why Wrap is told that both the current
    // column and the continuation indent are `indent`.
    out << "  " << o.Name << std::string(indent - 2 - o.Name.size(), ' ');
    std::string meaning(o.Meaning);
    // The default is appended before wrapping, so it wraps together with the meaning.
    if (!o.Default.empty()) meaning += " (default: " + std::string(o.Default) + ")";
    Wrap(out, meaning, indent, indent);
  }
  out << "\nexit status:\n";
  for (const ExitHelp& e : command.Exits) {
    const std::string status = std::to_string(e.Status);
    // Statuses are padded to five characters after two leading spaces, so every meaning starts at
    // column 7, whether the status is "0" or "130".
    out << "  " << status << std::string(5 - status.size(), ' ');
    Wrap(out, e.Meaning, 7, 7);
  }
  return out.str();
}

std::string ProgramUsage() {
  std::ostringstream out;
  out << "usage: vlinstall-cli <command> [options]\n"
         "       vlinstall-cli <command> --help\n"
         "       vlinstall-cli --version\n\ncommands:\n";
  for (const Command& c : Commands()) {
    // Pads each name to column 12 when it has up to nine characters: "history" (7) gets three
    // spaces and "identify" (8) gets two. A longer name still gets one space, so its summary
    // starts past column 12 and wraps back to 12.
    out << "  " << c.Name << std::string(10 - std::min<std::size_t>(c.Name.size(), 9), ' ');
    // The first sentence of the summary.
    const std::size_t end = c.Summary.find(". ");
    // The cut keeps the period and drops everything after it. A summary with no ". " is printed
    // whole, as identify's is. For measure, the cut falls after "data levels.".
    Wrap(out, end == std::string_view::npos ? c.Summary : c.Summary.substr(0, end + 1), 12, 12);
  }
  return out.str();
}

namespace {

// Text as roff prints it: backslashes and minus signs escaped, no line taken for a request.
std::string Roff(std::string_view text) {
  // In roff a backslash starts an escape, so a literal one becomes \e, which prints the escape
  // character. A '-' becomes \-, the minus sign, so option names such as --json are not set as
  // hyphens.
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // A line that starts with '.' or an apostrophe would be read as a request, and the zero-width \&
  // in front makes it text. The first line is checked here, and every later line in the loop
  // below.
  if (out.starts_with('.') || out.starts_with('\'')) out.insert(0, "\\&");
  // Escaping has already run, so nothing it inserted can start a line with '.'. Each \& goes right
  // after its newline, and the next search starts past that point.
  for (std::size_t at = out.find("\n"); at != std::string::npos; at = out.find("\n", at + 1))
    if (at + 1 < out.size() && (out[at + 1] == '.' || out[at + 1] == '\''))
      out.insert(at + 1, "\\&");
  return out;
}

}  // namespace

std::string ManPageCommands() {
  std::ostringstream out;
  // .SH opens the section. Each command becomes a .SS subsection whose synopsis sits between .nf
  // and .fi, so the formatter does not refill it. .PP paragraphs follow for the summary and for
  // the option and status lists.
  out << ".SH COMMANDS\n";
  for (const Command& c : Commands()) {
    out << ".SS " << Roff(c.Name) << "\n.nf\nusage: " << Roff(c.Usage) << "\n.fi\n.PP\n"
        << Roff(c.Summary) << "\n.PP\noptions:\n";
    for (const OptionHelp& o : c.Options) {
      // .TP makes a tagged paragraph: the next line is the tag, set bold with \fB and back to
      // roman with \fR, and the meaning is indented under it. Meanings are not wrapped here,
      // because the formatter fills them.
      out << ".TP\n\\fB" << Roff(o.Name) << "\\fR\n" << Roff(o.Meaning);
      if (!o.Default.empty()) out << " (default: " << Roff(o.Default) << ")";
      out << "\n";
    }
    out << ".PP\nexit status:\n";
    // Statuses are plain integers and need no escaping.
    for (const ExitHelp& e : c.Exits)
      out << ".TP\n\\fB" << e.Status << "\\fR\n" << Roff(e.Meaning) << "\n";
  }
  return out.str();
}

bool AsksForHelp(const std::vector<std::string>& args) {
  // Every argument is looked at, not only the first, so `test --time 00:10:00 --help` asks for
  // help too.
  return std::ranges::any_of(args, [](const std::string& a) { return a == "--help" || a == "-h"; });
}

}  // namespace vl::cli
