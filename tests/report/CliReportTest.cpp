// vlinstall-cli test --report: the files written after the test, before the CU is released.
#include <gtest/gtest.h>

#include "CliTest.h"
#include "ReportFixture.h"
#include "SteadySite.h"

namespace vl {
namespace {

class CliReport : public CliTest {
 protected:
  void OneUnitOnTheList() {
    Serve(test::SteadySite({test::SteadyUnit(777, 20)}));
    const auto folder = home / "data" / "Vantrel" / "VLIDB";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(VL_TABLE_TEMPLATE, folder / "DelegateUnitContactTest2.DB");
    TestTable table;
    ASSERT_TRUE(table.Open(folder / "DelegateUnitContactTest2.DB", true));
    table.Insert();
    table.SetInteger(TestTable::SeatNumber, 5);
    table.SetInteger(TestTable::DelegateUnitID, 777);
    ASSERT_TRUE(table.Post());
  }
  // Seats 5 and 9 not to be tested, and seat 9 with the results of an earlier test.
  void MarkAnEarlierTest() {
    TestTable table;
    ASSERT_TRUE(table.Open(TableFolder() / "DelegateUnitContactTest2.DB", true));
    ASSERT_TRUE(table.First() && table.Edit());
    table.SetText(TestTable::TestThisUnit, "No");
    ASSERT_TRUE(table.Post());
    table.Insert();
    table.SetInteger(TestTable::SeatNumber, 9);
    table.SetInteger(TestTable::DelegateUnitID, 999);
    table.SetText(TestTable::TestThisUnit, "No");
    table.SetText(TestTable::Status, "Off-line");
    table.SetBoolean(TestTable::PrintThis, true);
    ASSERT_TRUE(table.Post());
  }
};

TEST_F(CliReport, WritesEveryFormatWithTheLiveTitleBlock) {
  OneUnitOnTheList();
  const std::string pdf = (home / "r.pdf").string(), rtf = (home / "r.Rtf").string(),
                    xls = (home / "r.XLS").string();
  {
    std::ofstream old(pdf);
    old << "an older report";
  }
  // A time longer than the CU phase, so the unit is measured once.
  const auto run = Cli({"test", "--device", server->DevicePath(), "--time", "00:00:05", "--unit",
                        "uv", "--report", pdf, "--report", rtf, "--report", xls});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_FALSE(server->Cu().RemoteControlActive()) << "released after the reports";
  // CU 2.13, serial 123456, audio 1 noise 18 (950uV) and mute 60 (201uV); one unit, whose
  // audio 1 level (step 90) was stored in microvolts too.
  const std::vector<std::string> expected = {"2.13",  "00123456", "950uV", "Units:", "1",
                                             "201uV", "Seat:",    "5",     "777",    "90uV"};
  const std::string text = test::Output("pdftotext -layout '" + pdf + "' -");
  EXPECT_EQ(test::MissingInOrder(text, expected), "") << text;
  const std::string rtfText = test::Output("unrtf --text '" + rtf + "'");
  EXPECT_EQ(test::MissingInOrder(rtfText, expected), "") << rtfText;
  const std::string cells = test::Output(
      "/usr/bin/python3 -c \"import sys, xlrd; s = xlrd.open_workbook(sys.argv[1])"
      ".sheet_by_index(0); print('\\n'.join(c for r in range(s.nrows) for c in s.row_values(r) "
      "if c))\" '" +
      xls + "'");
  EXPECT_EQ(test::MissingInOrder(cells, expected), "") << cells;
}

TEST_F(CliReport, AReportThatCannotBeWrittenExitsSevenAndStillReleasesTheCu) {
  OneUnitOnTheList();
  std::ofstream(home / "plain") << "not a folder";
  const std::string report = (home / "plain" / "r.pdf").string();
  const auto run =
      Cli({"test", "--device", server->DevicePath(), "--time", "00:00:01", "--report", report});
  EXPECT_EQ(run.Exit, 7) << run.Err;
  EXPECT_NE(run.Err.find("Cannot create file \"" + report + "\"."), std::string::npos) << run.Err;
  EXPECT_FALSE(server->Cu().RemoteControlActive());
  EXPECT_FALSE(std::filesystem::exists(report));
}

// A report of a test without units, after an earlier test whose rows are still marked.
TEST_F(CliReport, AListWithoutUnitsReportsTheTitleBlockOnly) {
  OneUnitOnTheList();
  MarkAnEarlierTest();
  const std::string rtf = (home / "r.rtf").string();
  const auto run = Cli({"test", "--device", server->DevicePath(), "--what", "selected", "--time",
                        "00:00:00", "--report", rtf});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const std::string text = test::Output("unrtf --text '" + rtf + "'");
  EXPECT_EQ(test::MissingInOrder(text, {"2.13", "Units:", "0"}), "") << text;
  EXPECT_EQ(text.find("Seat:"), std::string::npos) << text;
}

// A full disk under the test table: the test is refused before the CU is contacted, so no time
// is spent on results that could not be kept, and no report shows the earlier test's rows. (A
// refusal at the end is tested on a failing table in process: TestListTable, TestRun.)
TEST_F(CliReport, ATableThatCannotTakeTheResultsRefusesTheTestBeforeTheCu) {
  OneUnitOnTheList();
  MarkAnEarlierTest();
  if (!FillTheDisk()) GTEST_SKIP() << "no file system of its own can be mounted here";
  const std::string rtf = (home / "r.rtf").string();
  const auto run = Cli({"test", "--device", server->DevicePath(), "--what", "all", "--time",
                        "00:00:05", "--report", rtf});
  EXPECT_EQ(run.Exit, 6) << run.Err;
  EXPECT_NE(run.Err.find("vlinstall-cli: The test table " +
                         (TableFolder() / "DelegateUnitContactTest2.DB").string() + " cannot "),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("The test is not started: its results could not be kept."),
            std::string::npos)
      << run.Err;
  EXPECT_TRUE(server->Cu().Log().empty()) << "the CU was not contacted";
  EXPECT_FALSE(std::filesystem::exists(rtf));
  TestTable table;
  ASSERT_TRUE(table.Open(TableFolder() / "DelegateUnitContactTest2.DB", true)) << table.ErrorText();
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next())
    rows.push_back(table.AsText(TestTable::SeatNumber) + " " + table.AsText(TestTable::Status) +
                   (table.AsBoolean(TestTable::PrintThis) ? " printed" : ""));
  EXPECT_EQ(rows, (std::vector<std::string>{"5 ", "9 Off-line printed"}));
}

}  // namespace
}  // namespace vl
