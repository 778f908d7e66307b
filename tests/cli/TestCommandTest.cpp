// vlinstall-cli test against the simulated CU, on a test table of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "CliTest.h"
#include "PathText.h"
#include "SteadySite.h"
#include "TestTable.h"

namespace vl {
namespace {

class TestCommand : public CliTest {
 protected:
  // A fresh table with rows of seat, unit and test mark.
  void Seed(const std::vector<std::tuple<int, int, const char*>>& rows) {
    std::filesystem::remove_all(TableFile().parent_path());
    std::filesystem::create_directories(TableFile().parent_path());
    std::filesystem::copy_file(VL_TABLE_TEMPLATE, TableFile());
    TestTable table;
    ASSERT_TRUE(table.Open(TableFile(), true));
    for (const auto& [seat, unit, mark] : rows) {
      table.Insert();
      table.SetInteger(TestTable::SeatNumber, seat);
      table.SetInteger(TestTable::DelegateUnitID, unit);
      table.SetText(TestTable::TestThisUnit, mark);
      ASSERT_TRUE(table.Post()) << table.ErrorText();
    }
  }
  // The test table made from the template with these seats and units, each to be tested.
  void MakeTable(const std::vector<std::pair<int, int>>& seats) {
    std::vector<std::tuple<int, int, const char*>> rows;
    for (const auto& [seat, unit] : seats) rows.emplace_back(seat, unit, "Yes");
    Seed(rows);
  }
  // Where both programs keep what a run changed in the CU.
  std::filesystem::path SnapshotFile() const { return ConfigFolder() / "CuSnapshot-00123456.txt"; }
};

TEST_F(TestCommand, OnlyTheCuStopsWhenTheTimeIsOverAndHidesEveryRow) {
  Serve(test::SteadySite({}));
  // Another program's file in the history's place: said, left alone, and the test goes on.
  const auto history = TableFile().parent_path() / "TestHistory.sqlite";
  std::filesystem::create_directories(history.parent_path());
  std::ofstream(history) << "someone else's";
  const auto run = Cli(
      {"test", "--device", server->DevicePath(), "--what", "cu", "--time", "00:00:01", "--json"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_NE(run.Out.find(R"("run_state":"Test done")"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find(R"("cu":{"version":"2.13","serial":"00123456","du_measurements":true})"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find(R"({"min":"0.352","max":"0.352","mean":"0.352","mute":"2.734"})"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find(R"("rows":[])"), std::string::npos) << run.Out;
  EXPECT_FALSE(server->Cu().RemoteControlActive()) << "released as Clear does";
  EXPECT_TRUE(std::filesystem::exists(TableFile())) << "made from the template";
  EXPECT_NE(run.Err.find(vl::PathText(history) + " cannot be opened: file is not a database"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(std::filesystem::file_size(history), 14u);
}

TEST_F(TestCommand, ARefusedStartHasItsExitStatus) {
  std::filesystem::create_directories(TableFile().parent_path());
  std::filesystem::copy_file(VL_TABLE_TEMPLATE, TableFile());
  {
    TestTable locked;  // the window program holds the table
    ASSERT_TRUE(locked.Open(TableFile(), true));
    const auto run = Cli({"test", "--device", "/dev/null"});
    EXPECT_EQ(run.Exit, 6) << run.Err;
    EXPECT_NE(run.Err.find("in use"), std::string::npos) << run.Err;
  }
  // Named with the reason, as every subcommand names it.
  const auto port = Cli({"test", "--device", "/dev/no-such-port"});
  EXPECT_EQ(port.Exit, 3) << port.Err;
  EXPECT_NE(port.Err.find("vlinstall-cli: Cannot use selected Com-port! /dev/no-such-port: "),
            std::string::npos)
      << port.Err;
  sim::CuConfig old = test::SteadySite({});
  old.CuVersion = 202;
  Serve(old);
  const auto run = Cli({"test", "--device", server->DevicePath()});
  EXPECT_EQ(run.Exit, 4) << run.Err;
  EXPECT_NE(run.Err.find("The central unit must be upgraded"), std::string::npos) << run.Err;
}

TEST_F(TestCommand, AListWithoutUnitsToTestSaysWhyBeforeItStarts) {
  Serve(test::SteadySite({}));
  const struct {
    std::vector<std::tuple<int, int, const char*>> Rows;
    const char* What;
    std::string Says;  // the first lines on standard error
  } cases[] = {
      {{}, "all", "vlinstall-cli: No unit to test: the test list holds no delegate unit.\n"},
      {{{1, 1001, "No"}, {2, 0, "Yes"}},
       "selected",
       "vlinstall-cli: No unit to test: no unit on the test list is marked \"Yes\".\n"},
      {{{1, 1001, "No"}, {4, 16777216, "Yes"}, {7, -5, "Yes"}},
       "selected",
       "vlinstall-cli: No unit to test: no unit on the test list has a delegate unit ID within "
       "1..16777215.\nvlinstall-cli: Seats 4, 7 are not tested: the delegate unit ID is outside "
       "1..16777215.\n"},
  };
  for (const auto& c : cases) {
    Seed(c.Rows);
    const auto run =
        Cli({"test", "--device", server->DevicePath(), "--what", c.What, "--time", "00:00:00"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Err.substr(0, c.Says.size()), c.Says) << run.Err;
    EXPECT_NE(run.Out.find("Test done"), std::string::npos) << run.Out;
  }
}

// Before the test starts: one unit at two seats is named, and a stored threshold that cannot be
// used is named once with what is used instead.
TEST_F(TestCommand, SharedUnitsAndUnusableSettingsAreSaidBeforeTheTest) {
  Serve(test::SteadySite({test::SteadyUnit(1001, 20)}));
  Seed({{1, 1001, "Yes"}, {3, 1001, "Yes"}});
  SaveSettings({{"WeakEmf", "abc"}});
  const auto run =
      Cli({"test", "--device", server->DevicePath(), "--what", "all", "--time", "00:00:00"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  const std::string setting =
      "vlinstall-cli: The setting WeakEmf=\"abc\" cannot be used: it is not a number; 30 is used "
      "instead.\n";
  const std::size_t said = run.Err.find(setting);
  EXPECT_NE(said, std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find(setting, said + 1), std::string::npos) << "said once: " << run.Err;
  const std::size_t shared =
      run.Err.find("Delegate unit 1001 is on seats 1 and 3: one unit answers for both.\n");
  EXPECT_NE(shared, std::string::npos) << run.Err;
  EXPECT_LT(shared, run.Err.find("unit 1001: ")) << "named before the first unit is measured";
}

TEST_F(TestCommand, CtrlCIsAConfirmedStop) {
  Serve(test::SteadySite({test::SteadyUnit(777, 20)}));
  MakeTable({{1, 777}});
  // Ctrl+C lands in the only unit's measurement, which is cut short and not counted: a test
  // that measured no unit has failed.
  const auto run = Cli({"test", "--device", server->DevicePath(), "--json"}, 2500);
  EXPECT_EQ(run.Exit, 5) << run.Err;
  EXPECT_NE(run.Err.find("No unit was measured."), std::string::npos) << run.Err;
  EXPECT_NE(run.Out.find(R"("run_state":"Test failed")"), std::string::npos) << run.Out;
  EXPECT_FALSE(server->Cu().RemoteControlActive()) << "released as Clear does";
  TestTable table;
  ASSERT_TRUE(table.Open(TableFile(), true));
  ASSERT_TRUE(table.First());
  EXPECT_TRUE(table.AsBoolean(TestTable::PrintThis)) << "the results were written";
}

// A quiet room with a strong seat and a weak one, judged by the saved thresholds; --fail-on gates.
TEST_F(TestCommand, VerdictsAndTheGate) {
  sim::UnitConfig strong = test::SteadyUnit(1001, 20), weak = test::SteadyUnit(1002, 20);
  strong.CuLevels = {32, 32, 32, 32};    // 499 uV
  weak.CuLevels = {160, 160, 160, 160};  // 16 uV
  for (sim::UnitConfig* u : {&strong, &weak}) u->AudioLevel = u->DataLevel = 32;
  sim::CuConfig site = test::SteadySite({strong, weak});
  site.Noise = {184, 184, 184, 184};  // 1 uV
  site.MuteLevels = site.Noise;       // the CU opens for both
  Serve(site);
  MakeTable({{1, 1001}, {2, 1002}});
  // Five seconds: more than the CU phase takes on a slow machine, so the one pass still starts.
  const std::vector<std::string> test = {"test", "--device", server->DevicePath(), "--time",
                                         "00:00:05"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), test.begin(), test.end());
    return more;
  };

  const auto json = Cli(with({"--json", "--fail-on", "fail"}));
  ASSERT_EQ(json.Exit, 0) << "a weak seat passes the fail gate\n" << json.Err;
  for (const char* part :
       {R"("no_contact":0,"CUACOneMinLevel":"0.625")",
        R"("DUBatteryMeanLevel":"5.859","verdict":"Pass","reasons":[],)"
        R"("margins_db":{"audio1":54.0,"audio2":54.0,"audio3":54.0,"data":54.0}})",
        R"("verdict":"Weak","reasons":["CU audio 1: 16uV, margin 24.1 dB",)",
        R"("summary":{"pass":1,"weak":1,"fail":0,"not_tested":0,"thresholds":{"FailEmf":10,)"
        R"("WeakEmf":30,"FailMarginDb":6,"WeakMarginDb":12,"BatteryLow":4.6,)"
        R"("WeakMuteMarginDb":6}},"link_retries":0})"})
    EXPECT_NE(json.Out.find(part), std::string::npos) << part << "\n" << json.Out;

  const auto text = Cli(with({"--unit", "uv", "--fail-on", "weak"}));
  EXPECT_EQ(text.Exit, 9) << text.Err;
  EXPECT_NE(text.Out.find("No contact  Verdict\n"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("16uV"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("   Weak\n"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("Pass 1, Weak 1, Fail 0\n"), std::string::npos) << text.Out;

  // A stricter limit saved by the window program makes the weak seat fail.
  SaveSettings({{"FailEmf", "20"}});
  const auto strict = Cli(with({"--fail-on", "fail"}));
  EXPECT_EQ(strict.Exit, 9) << strict.Err;
  EXPECT_NE(strict.Out.find("Pass 1, Weak 0, Fail 1"), std::string::npos) << strict.Out;
}

// The CU vanishes during the test: "Test failed" at once with the lost-contact message, the
// results so far written, exit 5 (long before the hour of test time). The seat whose measurement
// the loss cut short is not blamed: no seat fails.
TEST_F(TestCommand, ALostCuFailsTheTest) {
  sim::CuConfig site = test::SteadySite({test::SteadyUnit(1001), test::SteadyUnit(1002)});
  site.Faults.VanishAfter = 3000;  // after the contact check and the CU levels
  Serve(site);
  MakeTable({{1, 1001}, {2, 1002}});
  const auto run = Cli({"test", "--device", server->DevicePath(), "--json"});
  EXPECT_EQ(run.Exit, 5) << run.Err;
  EXPECT_EQ(LostMessages(run), 1u) << run.Err;
  EXPECT_NE(run.Out.find(R"("run_state":"Test failed")"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find(R"("verdict":"Fail")"), std::string::npos) << run.Out;
  TestTable table;
  ASSERT_TRUE(table.Open(TableFile(), true));
  ASSERT_TRUE(table.First());
  EXPECT_TRUE(table.AsBoolean(TestTable::PrintThis)) << "the results were written";
}

// Killed in the middle of a test, the program leaves the range it set in the CU; the next
// contact, by another process, says so and writes it back.
TEST_F(TestCommand, ARunKilledMidTestIsUndoneByTheNextContact) {
  Serve(test::SteadySite({test::SteadyUnit(1001), test::SteadyUnit(1002)}));
  MakeTable({{1, 1001}, {2, 1002}});
  const auto killed =
      test::DriveProgram(VLINSTALL_CLI, {"test", "--device", server->DevicePath()}, env,
                         [&](test::ProgramId program, const std::string&) {
                           const auto pressed = [&] {
                             for (const auto& e : server->Cu().Log())
                               if (e.Payload[0] == 0x49) return true;
                             return false;
                           };
                           for (int waited = 0; !pressed() && waited < 60000; waited += 10)
                             test::SleepMs(10);
                           test::KillProgram(program);
                         });
  ASSERT_EQ(killed.Exit, test::KilledExit);
  ASSERT_EQ(server->Cu().ChangedGroups(), std::vector<std::uint8_t>{0x2B});
  EXPECT_TRUE(std::filesystem::exists(SnapshotFile()));

  const auto next = Cli({"identify", "--device", server->DevicePath()});
  EXPECT_EQ(next.Exit, 0) << next.Err;
  EXPECT_NE(next.Err.find("vlinstall-cli: The Central Unit 00123456 still holds settings of a run "
                          "interrupted on "),
            std::string::npos)
      << next.Err;
  EXPECT_NE(next.Err.find("; they are written back."), std::string::npos) << next.Err;
  EXPECT_TRUE(server->Cu().GroupsRestored());
  EXPECT_FALSE(server->Cu().RemoteControlActive());
  EXPECT_FALSE(std::filesystem::exists(SnapshotFile())) << "gone with the full release";
}

// The first Ctrl+C is answered at once and cuts the measurement short (its seat is not failed);
// the CU has gone silent, so the release waits for it, until a second Ctrl+C ends the program at
// once, naming the group it did not write back, whose record stays for the next contact.
#ifndef _WIN32  // Ctrl+C is sent to the program as SIGINT
TEST_F(TestCommand, CtrlCIsAnsweredAtOnceAndASecondEndsTheProgram) {
  Serve(test::SteadySite({test::SteadyUnit(1001), test::SteadyUnit(1002)}));
  MakeTable({{1, 1001}, {2, 1002}});
  Tick secondAt = 0, endedAt = 0;
  const auto run = test::DriveProgram(
      VLINSTALL_CLI, {"test", "--device", server->DevicePath(), "--offline", "20"}, env,
      [&](pid_t pid, const std::string& errPath) {
        const auto says = [&](const std::string& text) {
          std::ifstream in(errPath);
          return std::string(std::istreambuf_iterator<char>(in), {}).find(text) !=
                 std::string::npos;
        };
        const auto pressed = [&] {
          for (const auto& e : server->Cu().Log())
            if (e.Payload[0] == 0x49) return true;
          return false;
        };
        for (int waited = 0; !pressed() && waited < 60000; waited += 10) usleep(10000);
        sim::FaultSettings silent;
        silent.Silent = true;
        server->Cu().SetFaults(silent);
        kill(pid, SIGINT);
        for (int waited = 0; !says("Stopping: the Central Unit is released...") && waited < 60000;
             waited += 10)
          usleep(10000);
        // The release now waits for a CU that does not answer (20 s a frame).
        usleep(300000);
        secondAt = Clock::System().Now();
        kill(pid, SIGINT);
        int status = 0;
        for (int waited = 0; waitpid(pid, &status, WNOHANG | WNOWAIT) == 0 && waited < 60000;
             waited += 5)
          usleep(5000);
        endedAt = Clock::System().Now();
      });
  EXPECT_LT(TicksSince(secondAt, endedAt), 1000u) << "ended within 1 s of the second Ctrl+C";
  // The only unit's measurement was cut short, so the test measured none and failed: 5 wins
  // over 8, and the groups left changed are still named.
  EXPECT_EQ(run.Exit, 5) << run.Err;
  EXPECT_NE(run.Err.find("vlinstall-cli: Stopping: the Central Unit is released...\n"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("vlinstall-cli: The CU's settings could not all be restored: parameter "
                         "group 2B stays changed; it is written back at the next contact."),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Out.find("Fail 0"), std::string::npos) << "the seat cut short is not failed\n"
                                                       << run.Out;
  EXPECT_TRUE(std::filesystem::exists(SnapshotFile()));
}
#endif

TEST_F(TestCommand, UsageErrors) {
  const struct {
    std::vector<std::string> Args;
    int Exit;
    std::string Says;
  } cases[] = {
      {{"test", "--what", "some"}, 2, "--what takes all, selected or cu"},
      {{"test", "--time", "90:00"}, 2, "--time takes HH:MM:SS"},
      {{"test", "--unit", "mv"}, 2, "--unit takes raw or uv"},
      {{"test", "--fail-on", "pass"}, 2, "--fail-on takes weak or fail"},
      {{"test", "--report", "out.doc"}, 2, "--report writes .pdf, .rtf or .xls"},
      // Refused before the port is touched, even after a report that would do.
      {{"test", "--device", "/dev/null", "--report", "out.PDF", "--report", "out.xls.bak"},
       2,
       "not \"out.xls.bak\""},
  };
  for (const auto& c : cases) {
    const auto run = Cli(c.Args);
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace vl
