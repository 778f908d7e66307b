// vlinstall-cli test against the simulated CU, on a test table of its own.
#include <gtest/gtest.h>

#include <fstream>

#include "CliTest.h"
#include "SteadySite.h"
#include "TestTable.h"

namespace vl {
namespace {

class TestCommand : public CliTest {
 protected:
  std::filesystem::path TableFile() const {
    return home / "data" / "Vantrel" / "VLIDB" / "DelegateUnitContactTest2.DB";
  }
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
  EXPECT_NE(run.Out.find(R"({"min":"0.352","max":"0.352","mean":"0.352","mute":"1.172"})"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find(R"("rows":[])"), std::string::npos) << run.Out;
  EXPECT_FALSE(server->Cu().RemoteControlActive()) << "released as Clear does";
  EXPECT_TRUE(std::filesystem::exists(TableFile())) << "made from the template";
  EXPECT_NE(run.Err.find(history.string() + " cannot be opened: file is not a database"),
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
  sim::CuConfig old = test::SteadySite({});
  old.CuVersion = 202;
  Serve(old);
  const auto run = Cli({"test", "--device", server->DevicePath()});
  EXPECT_EQ(run.Exit, 4) << run.Err;
  EXPECT_NE(run.Err.find("The central unit must be upgraded"), std::string::npos) << run.Err;
}

TEST_F(TestCommand, CtrlCIsAConfirmedStop) {
  Serve(test::SteadySite({test::SteadyUnit(777, 20)}));
  std::filesystem::create_directories(TableFile().parent_path());
  std::filesystem::copy_file(VL_TABLE_TEMPLATE, TableFile());
  {
    TestTable table;
    ASSERT_TRUE(table.Open(TableFile(), true));
    table.Insert();
    table.SetInteger(TestTable::SeatNumber, 1);
    table.SetInteger(TestTable::DelegateUnitID, 777);
    ASSERT_TRUE(table.Post());
  }
  const auto run = Cli({"test", "--device", server->DevicePath(), "--json"}, 2500);
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_NE(run.Out.find(R"("run_state":"Test done")"), std::string::npos) << run.Out;
  EXPECT_FALSE(server->Cu().RemoteControlActive()) << "released as Clear does";
  TestTable table;
  ASSERT_TRUE(table.Open(TableFile(), true));
  ASSERT_TRUE(table.First());
  EXPECT_TRUE(table.AsBoolean(TestTable::PrintThis)) << "the results were written";
}

TEST_F(TestCommand, UsageErrors) {
  const struct {
    std::vector<std::string> Args;
    int Exit;
    std::string Says;
  } cases[] = {
      {{"test", "--what", "some"}, 2, "--what takes all, selected or cu"},
      {{"test", "--time", "90:00"}, 2, "--time takes HH:MM:SS"},
      {{"test", "--unit", "mv"}, 2, "--unit takes raw or uv"},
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
