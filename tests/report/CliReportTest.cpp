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

}  // namespace
}  // namespace vl
