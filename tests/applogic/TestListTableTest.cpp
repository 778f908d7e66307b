#include <gtest/gtest.h>

#include <filesystem>

#include "TestListTable.h"

namespace vl {
namespace {

TEST(TestListTable, ReadsTheListAndWritesResultsThatLastAcrossAReopen) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("vl-testlist-" + std::to_string(::getpid()) + ".DB");
  std::filesystem::copy_file(VL_TABLE_TEMPLATE, file,
                             std::filesystem::copy_options::overwrite_existing);
  {
    TestTable table;
    ASSERT_TRUE(table.Open(file, true)) << table.ErrorText();
    for (const auto& [seat, unit, test] :
         {std::tuple{3, 1003, "No"}, std::tuple{1, 1001, "Yes"}, std::tuple{2, 0, "Yes"}}) {
      ASSERT_TRUE(table.Insert());
      table.SetInteger(TestTable::SeatNumber, seat);
      table.SetInteger(TestTable::DelegateUnitID, unit);
      table.SetText(TestTable::TestThisUnit, test);
      ASSERT_TRUE(table.Post()) << table.ErrorText();
    }
    ASSERT_TRUE(table.Locate(TestTable::DelegateUnitID, 1003));
    TestListTable list(table);
    const auto rows = list.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].SeatNumber, 1);
    EXPECT_EQ(rows[2].TestThisUnit, "No");
    EXPECT_EQ(table.AsInteger(TestTable::SeatNumber), 3) << "the walk returns to its row";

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

}  // namespace
}  // namespace vl
