// vlinstall-cli list: the test list shown and changed on the table's rules, and the seating import.
#include <gtest/gtest.h>

#include "CliTest.h"
#include "SeatingFixture.h"
#include "TestTable.h"

namespace vl {
namespace {

// Every step below reads the table back through the program itself, so the checks cover exactly
// what a user would see.
class ListCommand : public CliTest {
 protected:
  // The rows as `list --json` prints them.
  std::string Listed() {
    // Cli also parses this output strictly as JSON.
    const auto run = Cli({"list", "--json"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    return run.Out;
  }
  // One step: the command, its exit status, what it says on standard error and the rows after it.
  struct Step {
    std::vector<std::string> Args;
    int Exit;
    std::string Says;
    std::string Rows;
  };
  // Each step runs "list" with its arguments, then compares the whole row set. A refused step must
  // therefore leave every row as before, including rows named ahead of the failing one.
  void Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      std::vector<std::string> args = {"list"};
      args.insert(args.end(), s.Args.begin(), s.Args.end());
      const auto run = Cli(args);
      SCOPED_TRACE(testing::PrintToString(args));
      EXPECT_EQ(run.Exit, s.Exit) << run.Err;
      // An empty Says always matches, since find("") returns 0.
      EXPECT_NE(run.Err.find(s.Says), std::string::npos) << run.Err;
      EXPECT_EQ(Listed(), R"({"rows":[)" + s.Rows + "]}\n");
    }
  }
};

// A row as a fresh add leaves it: empty status, zero counters, verdict Not tested, with its fields
// in the order list --json prints them.
std::string Row(int seat, int unit, const char* test) {
  return R"({"seat":)" + std::to_string(seat) + R"(,"unit":)" + std::to_string(unit) +
         R"(,"test":")" + test + R"(","status":"","contact":0,"no_contact":0,)" +
         R"("verdict":"Not tested"})";
}

// On first use the program copies the empty template and prints only the header and the empty-list
// line. The rows are then written directly and listed by seat, 3 before 12, against their insert
// order. The unset unit is null in JSON and blank in text, and the test mark defaults to Yes.
TEST_F(ListCommand, ShowsSeatUnitMarkAndTheLastTestsCounters) {
  EXPECT_EQ(Cli({"list"}).Out,
            "  Seat      Unit  Test  Status        Contact  No contact\n"
            "The test list is empty.\n")
      << "the first use copies the empty template";
  {
    // The block closes the table before the program reads it.
    TestTable table;
    ASSERT_TRUE(table.Open(TableFile(), true)) << table.ErrorText();
    ASSERT_TRUE(table.Insert());
    table.SetInteger(TestTable::SeatNumber, 12);
    table.SetInteger(TestTable::DelegateUnitID, 1001);
    table.SetText(TestTable::Status, "Off-line");
    table.SetInteger(TestTable::ContactCounter, 7);
    table.SetInteger(TestTable::NoContactCounter, 4);
    ASSERT_TRUE(table.Post()) << table.ErrorText();
    ASSERT_TRUE(table.Insert());
    table.SetInteger(TestTable::SeatNumber, 3);
    table.SetText(TestTable::TestThisUnit, "No");
    ASSERT_TRUE(table.Post()) << table.ErrorText();
  }
  EXPECT_EQ(Listed(),
            R"({"rows":[{"seat":3,"unit":null,"test":"No","status":"","contact":0,"no_contact":0,)"
            R"("verdict":"Not tested"},{"seat":12,"unit":1001,"test":"Yes","status":"Off-line",)"
            R"("contact":7,"no_contact":4,"verdict":"Not tested"}]})"
            "\n");
  EXPECT_EQ(Cli({"list"}).Out,
            "  Seat      Unit  Test  Status        Contact  No contact\n"
            "     3            No                        0           0\n"
            "    12      1001  Yes   Off-line            7           4\n");
}

// Exit 6 is a change refused by the table's rules. 16777216 is one above the allowed 16777215, and
// 0 is below the allowed 1. Row lists stay in ascending seat order after every step.
TEST_F(ListCommand, ChangesAreMadeOnTheTablesRulesOrNotAtAll) {
  Run({{{"add", "3", "1001"}, 0, "", Row(3, 1001, "Yes")},
       {{"add", "1", "1002", "--test", "no"},
        0,
        "",
        Row(1, 1002, "No") + "," + Row(3, 1001, "Yes")},
       {{"add", "3", "5"},
        6,
        "Key violation: seat number 3 is already in the test table",
        Row(1, 1002, "No") + "," + Row(3, 1001, "Yes")},
       {{"add", "4", "16777216"},
        6,
        "Delegate unit ID must be between 1 and 16777215.",
        Row(1, 1002, "No") + "," + Row(3, 1001, "Yes")},
       // A unit 0 would be skipped at every test without a word.
       {{"add", "4", "0"},
        6,
        "Delegate unit ID must be between 1 and 16777215.",
        Row(1, 1002, "No") + "," + Row(3, 1001, "Yes")},
       // One unit at two seats answers for both on the air: added, with the other seat named.
       {{"add", "4", "1001"},
        0,
        "vlinstall-cli: warning: Delegate unit 1001 is at seat 3 already: on the air one unit "
        "answers for both seats.",
        Row(1, 1002, "No") + "," + Row(3, 1001, "Yes") + "," + Row(4, 1001, "Yes")},
       {{"remove", "4"}, 0, "", Row(1, 1002, "No") + "," + Row(3, 1001, "Yes")},
       {{"mark", "1", "3", "no"}, 0, "", Row(1, 1002, "No") + "," + Row(3, 1001, "No")},
       {{"mark", "--all", "yes"}, 0, "", Row(1, 1002, "Yes") + "," + Row(3, 1001, "Yes")},
       // A seat that is not listed changes nothing, also for the seats named before it.
       {{"remove", "1", "9"},
        6,
        "Seat 9 is not on the test list",
        Row(1, 1002, "Yes") + "," + Row(3, 1001, "Yes")},
       {{"mark", "3", "7", "no"},
        6,
        "Seat 7 is not on the test list",
        Row(1, 1002, "Yes") + "," + Row(3, 1001, "Yes")},
       {{"remove", "1"}, 0, "", Row(3, 1001, "Yes")},
       {{"clear"}, 0, "", ""}});
}

// Seating has seats 1, 2, 5 and 7. Seat 7's unit 16777216 is out of range and is skipped. Seat 2
// is already listed with unit 9, marked No.
TEST_F(ListCommand, ImportsASeatingTableAsTheEditorDoes) {
  const std::filesystem::path database = home / "Conference";
  std::filesystem::create_directories(database);
  // Seat 7's unit cannot go on the air: it is skipped and counted.
  test::WriteSeatingTable(database / "SEATING.DB", {{1, 101}, {2, 102}, {5, 105}, {7, 16777216}});
  Run({{{"add", "2", "9", "--test", "no"}, 0, "", Row(2, 9, "No")}});

  // The folder, seat 2 kept (the default answer); then the file itself, seat 2 overwritten with
  // its test mark unchanged.
  const auto kept = Cli({"list", "import", database.string()});
  // By default the listed seat 2 is kept, so seats 1 and 5 are added, one seat is kept and one is
  // skipped.
  EXPECT_EQ(kept.Exit, 0) << kept.Err;
  EXPECT_EQ(kept.Out, "added 2, overwritten 0, kept 1, skipped 1\n");
  EXPECT_NE(kept.Err.find("1 seat was not imported: the delegate unit ID is outside 1..16777215."),
            std::string::npos)
      << kept.Err;
  EXPECT_EQ(Listed(), R"({"rows":[)" + Row(1, 101, "Yes") + "," + Row(2, 9, "No") + "," +
                          Row(5, 105, "Yes") + "]}\n");
  const auto overwritten =
      Cli({"list", "import", (database / "SEATING.DB").string(), "--overwrite", "yes", "--json"});
  EXPECT_EQ(overwritten.Exit, 0) << overwritten.Err;
  // With --overwrite yes, all three importable seats count as overwritten. Seat 2 takes unit 102
  // but keeps its No mark.
  EXPECT_EQ(overwritten.Out, R"({"added":0,"overwritten":3,"kept":0,"skipped":1})"
                             "\n");
  EXPECT_EQ(Listed(), R"({"rows":[)" + Row(1, 101, "Yes") + "," + Row(2, 102, "No") + "," +
                          Row(5, 105, "Yes") + "]}\n");

  const auto elsewhere = Cli({"list", "import", (database / "Other.DB").string()});
  // A file path whose name is not a seating table is a usage error, exit 2.
  EXPECT_EQ(elsewhere.Exit, 2);
  EXPECT_NE(elsewhere.Err.find("is neither a Seating.DB nor a folder"), std::string::npos);
  // A file to read that is bad, as for a venue plan.
  const auto empty = Cli({"list", "import", home.string()});
  // home is a folder without a readable seating table, which gives exit 10 like an unreadable
  // venue plan.
  EXPECT_EQ(empty.Exit, 10);
  EXPECT_NE(empty.Err.find("Cannot read the Paradox table"), std::string::npos) << empty.Err;
}

TEST_F(ListCommand, RefusesATableInUseAndBadArguments) {
  ASSERT_EQ(Cli({"list"}).Exit, 0);
  {
    TestTable window;  // the window program, holding the table
    // While this open table is held, a change exits 6 with "in use". The block closes the table
    // again before the argument cases.
    ASSERT_TRUE(window.Open(TableFile(), true));
    const auto run = Cli({"list", "add", "1", "2"});
    EXPECT_EQ(run.Exit, 6);
    EXPECT_NE(run.Err.find("in use"), std::string::npos) << run.Err;
  }
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"add", "1"}, "list add needs SEAT and UNIT"},
      {{"add", "1", "2", "3"}, "unexpected argument 3"},
      {{"add", "x", "2"}, "SEAT takes a whole number"},
      {{"add", "1", "2", "--test", "maybe"}, "--test takes yes or no"},
      {{"mark", "1"}, "list mark takes yes or no"},
      {{"mark", "--all", "1", "yes"}, "one of SEAT..., --all or --verdict"},
      {{"mark", "yes"}, "one of SEAT..., --all or --verdict"},
      {{"mark", "--verdict", "weak", "--all", "yes"}, "one of SEAT..., --all or --verdict"},
      {{"mark", "--verdict", "weak,good", "yes"}, "not \"good\""},
      {{"--verdict", "weak"}, "--verdict goes only with list mark"},
      {{"remove"}, "list remove needs at least one SEAT"},
      {{"clear", "--json"}, "--json does not go with list clear"},
      {{"import"}, "list import needs the PATH"},
      {{"import", ""}, "list import needs the PATH"},
      {{"sort"}, "unknown list action \"sort\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const auto run = Cli(args);
    EXPECT_EQ(run.Exit, 2) << c.Says;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
  }
  // None of the refused calls touched the table, which is still empty.
  EXPECT_EQ(Listed(), "{\"rows\":[]}\n");
}

}  // namespace
}  // namespace vl
