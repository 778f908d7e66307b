/*
 * Exercises TestListTable on a real table file copied from the template. Rows reads the seats back
 * in seat order. WriteResults passes every row through a callback whose return decides PrintThis,
 * writes all rows as one unit and puts the cursor back on the row it started from. A write that
 * fails, at commit or at one refused row, returns its reason and leaves the previous write's rows
 * as they were on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "FaultVfs.h"
#include "TempFolder.h"
#include "TestListTable.h"

namespace vl {
namespace {

TEST(TestListTable, ReadsTheListAndWritesResultsThatLastAcrossAReopen) {
  // The process id keeps parallel runs from sharing one file.
  const auto file = std::filesystem::temp_directory_path() /
                    ("vl-testlist-" + std::to_string(::getpid()) + ".DB");
  std::filesystem::copy_file(VL_TABLE_TEMPLATE, file,
                             std::filesystem::copy_options::overwrite_existing);
  {
    TestTable table;
    ASSERT_TRUE(table.Open(file, true)) << table.ErrorText();
    // Rows go in out of seat order, so the read must sort them: seat 1 comes back first and seat
    // 3's "No" comes last.
    for (const auto& [seat, unit, test] :
         {std::tuple{3, 1003, "No"}, std::tuple{1, 1001, "Yes"}, std::tuple{2, 0, "Yes"}}) {
      ASSERT_TRUE(table.Insert());
      table.SetInteger(TestTable::SeatNumber, seat);
      table.SetInteger(TestTable::DelegateUnitID, unit);
      table.SetText(TestTable::TestThisUnit, test);
      ASSERT_TRUE(table.Post()) << table.ErrorText();
    }
    // Leaves the cursor on seat 3 to show that both walks return to it.
    ASSERT_TRUE(table.Locate(TestTable::DelegateUnitID, 1003));
    TestListTable list(table);
    const auto rows = list.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].SeatNumber, 1);
    EXPECT_EQ(rows[2].TestThisUnit, "No");
    EXPECT_EQ(table.AsInteger(TestTable::SeatNumber), 3) << "the walk returns to its row";

    // Seat 2 returns false, so its PrintThis stays false and its status empty, as read back below.
    // The others get every level as 0.176 except index 20, which lands in the battery mean field.
    list.WriteResults([](std::int32_t seat, TableResults& r) {
      if (seat == 2) return false;
      r.Status = "Off-line";
      r.Levels.fill("0.176");
      r.Levels[20] = "5.859";
      r.ContactCounter = seat;
      r.NoContactCounter = 4;
      return true;
    });
    EXPECT_EQ(table.AsInteger(TestTable::SeatNumber), 3);
  }
  // The first table closed at the brace, so this reads what reached the file, in seat order.
  TestTable reopened;
  ASSERT_TRUE(reopened.Open(file, true)) << reopened.ErrorText();
  ASSERT_TRUE(reopened.First());
  EXPECT_EQ(reopened.AsText(TestTable::Status), "Off-line");
  EXPECT_EQ(reopened.AsText(TestTable::CUACOneMinLevel), "0.176");
  EXPECT_EQ(reopened.AsText(TestTable::DUBatteryMeanLevel), "5.859");
  EXPECT_TRUE(reopened.AsBoolean(TestTable::PrintThis));
  ASSERT_TRUE(reopened.Next());
  EXPECT_FALSE(reopened.AsBoolean(TestTable::PrintThis));
  EXPECT_EQ(reopened.AsText(TestTable::Status), "");
  ASSERT_TRUE(reopened.Next());
  EXPECT_EQ(reopened.AsInteger(TestTable::ContactCounter), 3);
  EXPECT_EQ(reopened.AsInteger(TestTable::NoContactCounter), 4);
  reopened.Close();
  std::filesystem::remove(file);
}

// Results that cannot be written leave the table as the last test left it, whole.
TEST(TestListTable, ResultsThatCannotBeWrittenLeaveTheLastTestsRowsAndSayWhy) {
  test::FaultVfs::Install();
  test::TempFolder folder;
  const auto file = folder.Path() / "DelegateUnitContactTest2.DB";
  std::filesystem::copy_file(VL_TABLE_TEMPLATE, file);
  TestTable table;
  ASSERT_TRUE(table.Open(file, true)) << table.ErrorText();
  for (const std::int32_t seat : {1, 2, 3}) {
    ASSERT_TRUE(table.Insert());
    table.SetInteger(TestTable::SeatNumber, seat);
    table.SetInteger(TestTable::DelegateUnitID, 1000 + seat);
    ASSERT_TRUE(table.Post()) << table.ErrorText();
  }
  TestListTable list(table);
  // Builds a callback that sets every row's status but marks only the seat given as listed for
  // printing.
  const auto resultsOf = [](const char* status, std::int32_t listed) {
    return [=](std::int32_t seat, TableResults& r) {
      r.Status = status;
      return seat == listed;
    };
  };
  // This write is the state that each fault must leave on disk.
  ASSERT_EQ(list.WriteResults(resultsOf("Off-line", 3)), "");  // the last test: only seat 3

  const struct {
    const char* Fault;
    std::function<std::string()> Write;
    const char* Says;
  } faults[] = {
      {"a failed commit",
       [&] {
         test::FaultVfs::Armed failing;
         return list.WriteResults(resultsOf("On-line", 1));
       },
       "The test table could not be saved: "},
      // The rows before the refused one were written in the same transaction.
      {"a refused row",
       [&] {
         // Seat 1 is posted before seat 2 is refused, and the check below shows that its On-line
         // status was not kept either.
         table.BeforePost = [&] {
           return table.AsInteger(TestTable::SeatNumber) == 2 ? "refused" : "";
         };
         std::string error = list.WriteResults(resultsOf("On-line", 1));
         table.BeforePost = nullptr;
         return error;
       },
       "refused"},
  };
  for (const auto& f : faults) {
    // Puts the cursor on seat 2, so the failed write can be seen to restore it and end in Browse
    // state.
    ASSERT_TRUE(table.Locate(TestTable::SeatNumber, 2));
    const std::string error = f.Write();
    EXPECT_EQ(error.substr(0, std::string(f.Says).size()), f.Says) << f.Fault << ": " << error;
    EXPECT_EQ(table.AsInteger(TestTable::SeatNumber), 2) << f.Fault;
    EXPECT_EQ(table.State(), TestTable::EditingState::Browse) << f.Fault;
    ASSERT_TRUE(table.Close());
    // Reopening reads the stored rows rather than anything held by the open table.
    ASSERT_TRUE(table.Open(file, true)) << table.ErrorText();
    std::vector<std::string> stored;
    for (table.First(); !table.Eof(); table.Next())
      stored.push_back(table.AsText(TestTable::Status) +
                       (table.AsBoolean(TestTable::PrintThis) ? "+" : "-"));
    EXPECT_EQ(stored, (std::vector<std::string>{"-", "-", "Off-line+"})) << f.Fault;
  }
  // The table goes on working: the next results are written whole.
  EXPECT_EQ(list.WriteResults(resultsOf("On-line", 1)), "");
  ASSERT_TRUE(table.First());
  EXPECT_TRUE(table.AsBoolean(TestTable::PrintThis));

  table.Close();
  // Once the table is closed, WriteResults reports that instead of writing.
  EXPECT_EQ(list.WriteResults(resultsOf("On-line", 1)), "The test table is not open");
}

}  // namespace
}  // namespace vl
