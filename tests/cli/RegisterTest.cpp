// vlinstall-cli register against the simulated CU, on a test table of its own.
#include <gtest/gtest.h>

#include <functional>

#include "CliTest.h"
#include "SteadySite.h"
#include "TestTable.h"

namespace vl {
namespace {

// Each test gets its own copy of the table template, so rows seeded or added here never leak into
// another test.
class RegisterCommand : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // copy_file does not create missing directories, so the parent folder is made first.
    std::filesystem::create_directories(TableFile().parent_path());
    // Without options copy_file throws if the destination exists; tests that rebuild the table
    // must therefore copy with overwrite_existing.
    std::filesystem::copy_file(VL_TABLE_TEMPLATE, TableFile());
  }
  // Four units that register 20 ms apart after the broadcast key press.
  void ServeFourUnits() {
    // Units 2001 to 2004 are listed in order, so they register in that order and the seats they
    // get can be predicted.
    std::vector<sim::UnitConfig> units;
    for (const std::uint32_t unit : {2001, 2002, 2003, 2004})
      units.push_back(test::SteadyUnit(unit));
    Serve(test::SteadySite(units));
  }
  // Each (seat, unit) pair becomes one posted row; an ASSERT failure returns from this helper at
  // the first refused row, and the test continues.
  void Seed(const std::vector<std::pair<int, int>>& rows) {
    TestTable table;
    ASSERT_TRUE(table.Open(TableFile(), true)) << table.ErrorText();
    for (const auto& [seat, unit] : rows) {
      ASSERT_TRUE(table.Insert());
      table.SetInteger(TestTable::SeatNumber, seat);
      table.SetInteger(TestTable::DelegateUnitID, unit);
      ASSERT_TRUE(table.Post()) << table.ErrorText();
    }
  }
  // "seat unit mark" of every row.
  std::vector<std::string> Rows() const {
    TestTable table;
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void; a table still held by the command shows up as a failure here.
    EXPECT_TRUE(table.Open(TableFile(), true)) << "closed by the command: " << table.ErrorText();
    std::vector<std::string> rows;
    for (int r = 0; r < table.RowCount(); ++r)
      rows.push_back(table.TextAt(r, TestTable::SeatNumber) + " " +
                     table.TextAt(r, TestTable::DelegateUnitID) + " " +
                     table.TextAt(r, TestTable::TestThisUnit));
    return rows;
  }
};

// Seats follow the highest listed one, or start at 1 after "Clear list"; a listed unit counts
// towards the expected number without a new row.
TEST_F(RegisterCommand, StopsAtTheExpectedCount) {
  // Seeded with units 9 at seat 3 and 2002 at seat 57, --expected 3 stops after 2001, 2002 and
  // 2003; 2002 counts without a new row, so the new seats are 58 and 59. With --clear the old rows
  // go and the four units take seats 1 to 4.
  ServeFourUnits();
  const struct {
    std::vector<std::string> Options;
    std::string Out;
    std::vector<std::string> Rows;
  } cases[] = {
      {{"--expected", "3", "--json"},
       R"({"contacted":3,"added":[{"seat":58,"unit":2001},{"seat":59,"unit":2003}],)"
       R"("already_listed":[2002],"link_retries":0})"
       "\n",
       {"3 9 Yes", "57 2002 Yes", "58 2001 Yes", "59 2003 Yes"}},
      {{"--clear", "--expected", "4"},
       "seat 1: unit 2001\nseat 2: unit 2002\nseat 3: unit 2003\nseat 4: unit 2004\n",
       {"1 2001 Yes", "2 2002 Yes", "3 2003 Yes", "4 2004 Yes"}},
  };
  for (const auto& c : cases) {
    // SetUp or the previous case already made the table, so a plain copy would throw.
    std::filesystem::copy_file(VL_TABLE_TEMPLATE, TableFile(),
                               std::filesystem::copy_options::overwrite_existing);
    Seed({{3, 9}, {57, 2002}});
    // --keypress sends the broadcast key press; without it no unit registers (see
    // StopsWhenTheTimeIsOver).
    std::vector<std::string> args = {"register", "--device", server->DevicePath(), "--keypress"};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const auto run = Cli(args);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, c.Out);
    EXPECT_EQ(Rows(), c.Rows);
    EXPECT_FALSE(server->Cu().RemoteControlActive()) << "the CU is released";
    EXPECT_TRUE(server->Cu().GroupsRestored());
  }
}

// No --keypress, so the one-second --time limit is the only thing that ends the run, and the
// seeded row is left as it was.
TEST_F(RegisterCommand, StopsWhenTheTimeIsOver) {
  ServeFourUnits();
  Seed({{3, 9}});
  const auto run =
      Cli({"register", "--device", server->DevicePath(), "--time", "00:00:01", "--json"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Out, R"({"contacted":0,"added":[],"already_listed":[],"link_retries":0})"
                     "\n")
      << "no key press, so nobody registers";
  EXPECT_EQ(Rows(), std::vector<std::string>{"3 9 Yes"});
  EXPECT_FALSE(server->Cu().RemoteControlActive());
}

// Every unit that registered before Ctrl+C is on the list, with the line it was printed with.
TEST_F(RegisterCommand, CtrlCWhileAutoAddingIsANormalStop) {
  ServeFourUnits();
  Seed({{1, 2003}});
  // SIGINT arrives after 3000 ms, so how many units have registered depends on timing; the
  // expected output is built below as a prefix of all four lines.
  const auto run = Cli({"register", "--device", server->DevicePath(), "--keypress"}, 3000);
  EXPECT_EQ(run.Exit, 0) << run.Err;
  const std::pair<const char*, const char*> registrations[] = {
      {"seat 2: unit 2001", "2 2001 Yes"},
      {"seat 3: unit 2002", "3 2002 Yes"},
      {"unit 2003: already listed", nullptr},
      {"seat 4: unit 2004", "4 2004 Yes"}};
  std::vector<std::string> rows = {"1 2003 Yes"};
  std::string printed;
  // Lines are added until the expected text is at least as long as the output. If two lines were
  // printed, the third pass breaks, and the comparison at 220 then requires the output to match
  // those lines exactly.
  for (const auto& [line, row] : registrations) {
    if (run.Out.size() <= printed.size()) break;
    printed += std::string(line) + "\n";
    // The line for unit 2003 adds no row because seat 1 already lists it.
    if (row) rows.emplace_back(row);
  }
  EXPECT_EQ(run.Out, printed);
  EXPECT_EQ(Rows(), rows);
  EXPECT_FALSE(server->Cu().RemoteControlActive());
  EXPECT_GE(test::RequestsTo(server->Cu(), 0x09, 0), 2)
      << "the contact check's clearing, then the stop";
}

TEST_F(RegisterCommand, FailuresHaveTheirExitStatus) {
  // Version 202 triggers the upgrade refusal once the table is free and the port opens.
  sim::CuConfig old = test::SteadySite({});
  old.CuVersion = 202;
  Serve(old);
  // window stays open after the first case and is closed by the second, so the cases depend on
  // running in this order.
  TestTable window;  // the window program, holding the table
  sim::FaultSettings silent;
  silent.Silent = true;
  const struct {
    std::function<void()> Arrange;
    int InterruptAfterMs;
    int Exit;
    std::string Says;
    // The device falls back to the simulator's path when this is empty.
    std::string Device;  // empty: the simulator's
  } cases[] = {
      {[&] { ASSERT_TRUE(window.Open(TableFile(), true)); }, 0, 6, "in use", ""},
      {[&] { window.Close(); }, 0, 4, "The central unit must be upgraded", ""},
      {[] {}, 0, 3, "Cannot use selected Com-port! /dev/no-such-port: ", "/dev/no-such-port"},
#ifndef _WIN32  // Ctrl+C is sent to the program as SIGINT
      // Ctrl+C during the contact check, before auto-adding started.
      {[&] { server->Cu().SetFaults(silent); }, 1500, 130, "No contact with the Central Unit", ""},
#endif
  };
  for (const auto& c : cases) {
    c.Arrange();
    const auto run =
        Cli({"register", "--device", c.Device.empty() ? server->DevicePath() : c.Device},
            c.InterruptAfterMs);
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    // No refusal prints anything on standard output, so only standard error carries the reason.
    EXPECT_EQ(run.Out, "");
  }
}

// A full disk under the test table: every registration is refused with the table's words.
TEST_F(RegisterCommand, RowsThatCannotBeSavedExitSix) {
  ServeFourUnits();
  // The logic behind it is tested on a failing disk in process (TestListTable).
  if (!FillTheDisk()) GTEST_SKIP() << "no file system of its own can be mounted here";
  const auto run = Cli(
      {"register", "--device", server->DevicePath(), "--keypress", "--expected", "4", "--json"});
  EXPECT_EQ(run.Exit, 6) << run.Err;
  EXPECT_NE(run.Err.find("vlinstall-cli: The test table could not be saved: "), std::string::npos)
      << run.Err;
  // All four units were contacted, but every row was refused, so added is empty and the table
  // stays empty.
  EXPECT_NE(run.Out.find(R"("contacted":4,"added":[])"), std::string::npos) << run.Out;
  EXPECT_EQ(Rows(), std::vector<std::string>{});
  EXPECT_FALSE(server->Cu().RemoteControlActive());
}

TEST_F(RegisterCommand, ALostCuEndsTheRegistration) {
  sim::CuConfig site = test::SteadySite({});
  // The CU is simulated as vanishing after 5000, so the contact check succeeds first and the loss
  // happens during registration.
  site.Faults.VanishAfter = 5000;  // well after the contact check, even on a slow machine
  Serve(site);
  const auto run = Cli({"register", "--device", server->DevicePath()});
  EXPECT_EQ(run.Exit, 4) << run.Err;
  // Exactly one lost-contact message, not one per later failed frame.
  EXPECT_EQ(LostMessages(run), 1u) << run.Err;
}

TEST_F(RegisterCommand, UsageErrors) {
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"register", "--expected", "-1"}, "--expected takes a whole number from 0"},
      {{"register", "--expected"}, "--expected needs a value"},
      {{"register", "--time", "1:60:00"}, "--time takes HH:MM:SS"},
      {{"register", "--offline", "3"}, "--offline takes a whole number from 4 to 20"},
      {{"register", "--seat", "1"}, "unknown option --seat"},
  };
  for (const auto& c : cases) {
    const auto run = Cli(c.Args);
    EXPECT_EQ(run.Exit, 2) << c.Says;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    // Every usage error also prints the register usage line, not just the specific complaint.
    EXPECT_NE(run.Err.find("usage: vlinstall-cli register"), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace vl
