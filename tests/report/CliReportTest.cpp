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
  // CU 2.13, serial 123456, audio 1 noise 18 (950uV) and mute 140 (27uV); one unit, whose
  // audio 1 level (step 90) was stored in microvolts too.
  const std::vector<std::string> expected = {"2.13", "00123456", "950uV", "Units:", "1",
                                             "27uV", "Seat:",    "5",     "777",    "90uV"};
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

// A report printed again from the history is the same report: every PDF page's text and every
// workbook cell alike, its summary and room pages included, the date of printing aside.
TEST_F(CliReport, AReportPrintedAgainFromTheHistoryIsTheSameReport) {
  OneUnitOnTheList();
  {
    TestTable table;
    ASSERT_TRUE(table.Open(TableFolder() / "DelegateUnitContactTest2.DB", true));
    table.Insert();
    table.SetInteger(TestTable::SeatNumber, 6);
    table.SetInteger(TestTable::DelegateUnitID, 778);  // never answers: a Fail with its reasons
    ASSERT_TRUE(table.Post());
  }
  const auto file = [&](const char* name) { return (home / name).string(); };
  const auto live =
      Cli({"test", "--device", server->DevicePath(), "--time", "00:00:01", "--unit", "uv",
           "--report", file("a.pdf"), "--report", file("a.xls"), "--report", file("a.rtf")});
  ASSERT_EQ(live.Exit, 0) << live.Err;
  const auto again = Cli({"history", "report", "1", "--report", file("b.pdf"), "--report",
                          file("b.xls"), "--report", file("b.rtf")});
  ASSERT_EQ(again.Exit, 0) << again.Err;
  std::ofstream(home / "same.py")
      << "import re, subprocess, sys, xlrd\n"
         "date = re.compile(r'\\d{1,4}[./-]\\d{1,2}[./-]\\d{1,4},? \\d{1,2}:\\d{2}(:\\d{2})?"
         "( ?[AP]M)?')\n"
         "def pages(p):\n"
         "  text = subprocess.run(['pdftotext', '-layout', p, '-'], capture_output=True,\n"
         "                        text=True).stdout\n"
         "  return [date.sub('DATE', page) for page in text.split('\\f')]\n"
         "def cells(p):\n"
         "  return [[(r, c, date.sub('DATE', str(s.cell_value(r, c)))) for r in range(s.nrows)\n"
         "           for c in range(s.ncols)] for s in xlrd.open_workbook(p).sheets()]\n"
         "a, b = pages(sys.argv[1]), pages(sys.argv[2])\n"
         "print('pages', len(a), a == b)\n"
         "for x, y in zip(a, b):\n"
         "  if x != y: print(x, '\\n----\\n', y)\n"
         "x, y = cells(sys.argv[3]), cells(sys.argv[4])\n"
         "print('sheets', len(x), x == y)\n"
         "print('summary', any('Verdict summary' in page for page in a))\n"
         "def rtf(p):\n"
         "  return date.sub('DATE', subprocess.run(['unrtf', '--text', p], capture_output=True,\n"
         "                                         text=True).stdout)\n"
         "print('rtf', rtf(sys.argv[5]) == rtf(sys.argv[6]))\n";
  const std::string result =
      test::Output("/usr/bin/python3 '" + file("same.py") + "' '" + file("a.pdf") + "' '" +
                   file("b.pdf") + "' '" + file("a.xls") + "' '" + file("b.xls") + "' '" +
                   file("a.rtf") + "' '" + file("b.rtf") + "' 2>&1");
  // The unit blocks, the verdict summary and the room: three pages and a blank after the last
  // form feed; the report's sheet and the room's; the document's text.
  EXPECT_EQ(result, "pages 4 True\nsheets 2 True\nsummary True\nrtf True\n");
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
