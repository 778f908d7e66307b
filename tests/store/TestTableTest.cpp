/*
 * Exercises TestTable, an SQLite-backed table with a dataset-style cursor, through a fixture that
 * copies the empty template into a temporary folder and opens it exclusively. Tests cover field
 * typing and cutting, the Insert/Edit/Post/Cancel states with implicit saves on cursor moves, key
 * order, bookmarks, filtering, view notifications, and when walks commit or roll back.
 * StoredColumn reads the file over a second connection, which sees only committed data and needs a
 * shared open. StoreChild processes test the exclusive lock and killed writers, FaultVfs makes
 * commits fail, and SmallDisk gives a full or read-only disk.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "FaultVfs.h"
#include "PathText.h"
#include "SmallDisk.h"
#include "StoreTestSupport.h"
#include "TestTable.h"

namespace vl {
namespace {

using namespace vl::test;
using T = TestTable;

// What another connection sees in the file: one column of every row in key order.
std::vector<std::string> StoredColumn(const fs::path& file, const std::string& column) {
  sqlite3* db = nullptr;
  // A separate read-only connection sees only committed data, so tests that call this first reopen
  // the table shared.
  sqlite3_open_v2(PathUtf8(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  const std::string sql = "SELECT " + column + " FROM DelegateUnitContactTest2 ORDER BY SeatNumber";
  std::vector<std::string> values;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(s, 0);
      // A NULL column becomes "<empty>", which keeps an empty field apart from one holding an
      // empty string.
      values.emplace_back(text ? reinterpret_cast<const char*>(text) : "<empty>");
    }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return values;
}

class TestTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyTemplate(file);
    // Exclusive by default; tests that need a second connection reopen shared.
    ASSERT_TRUE(table.Open(file, true)) << table.ErrorText();
  }

  // Saved rows of seat and unit, each committed on its own.
  void AddRows(const std::vector<std::pair<int, int>>& rows) {
    for (const auto& [seat, unit] : rows) {
      ASSERT_TRUE(table.Insert());
      ASSERT_TRUE(table.SetInteger(T::SeatNumber, seat));
      ASSERT_TRUE(table.SetInteger(T::DelegateUnitID, unit));
      // A failing ASSERT here returns from AddRows only, and the test body goes on.
      ASSERT_TRUE(table.Post()) << table.ErrorText();
    }
  }
  // The seats as a walk from the first row meets them.
  std::vector<int> Walk() {
    std::vector<int> seats;
    for (table.First(); !table.Eof(); table.Next()) seats.push_back(table.AsInteger(T::SeatNumber));
    return seats;
  }
  void Reopen(bool exclusive = true) {
    ASSERT_TRUE(table.Close());
    ASSERT_TRUE(table.Open(file, exclusive)) << table.ErrorText();
  }

  TempFolder folder;
  fs::path file = folder.Path() / "DelegateUnitContactTest2.DB";
  T table;
};

TEST_F(TestTableTest, ANewRowIsEmptyButForItsTestMarkAndKeepsThatWhenSaved) {
  ASSERT_TRUE(table.Insert());
  EXPECT_EQ(table.State(), T::EditingState::Insert);
  for (int f = 0; f < T::FieldCount; ++f) {
    const auto field = static_cast<T::Field>(f);
    EXPECT_EQ(table.IsEmpty(field), field != T::TestThisUnit) << T::Fields()[f].Name;
  }
  EXPECT_EQ(table.AsText(T::TestThisUnit), "Yes");
  ASSERT_TRUE(table.SetInteger(T::SeatNumber, 7));
  ASSERT_TRUE(table.Post());
  Reopen();
  ASSERT_EQ(Walk(), std::vector<int>{7});
  table.First();
  EXPECT_EQ(table.AsText(T::TestThisUnit), "Yes");
  // Empty fields read as 0, "" and false, while IsEmpty still tells them apart from stored values.
  EXPECT_EQ(table.AsInteger(T::DelegateUnitID), 0);
  EXPECT_EQ(table.AsText(T::Status), "");
  EXPECT_FALSE(table.AsBoolean(T::PrintThis));
  EXPECT_TRUE(table.IsEmpty(T::ContactCounter));
}

TEST_F(TestTableTest, FieldsTakeTheirTypesAndTextIsCutToTheFieldSize) {
  ASSERT_TRUE(table.Insert());
  ASSERT_TRUE(table.SetInteger(T::SeatNumber, 1));
  // Text is cut to the field size in characters, not bytes: TestThisUnit keeps 8 of "Selected!"
  // and Status keeps 16. The UTF-8 case keeps one two-byte character plus 15 more, 17 bytes in
  // all. Text for number, integer and logical fields is parsed, "true" reads back as "True", and
  // "" empties a field.
  const struct {
    T::Field Field;
    std::string In;
    std::string Stored;
  } cases[] = {
      {T::TestThisUnit, "Selected!", "Selected"},
      {T::Status, "Off-line and more than sixteen", "Off-line and mor"},
      {T::Status,
       "\xC3\x9C"
       "bertragungsfehler!",
       "\xC3\x9C"
       "bertragungsfehl"},  // characters
      {T::DUBatteryMeanLevel, "5.859", "5.859"},
      {T::ContactCounter, "-12", "-12"},
      {T::PrintThis, "true", "True"},
      {T::DelegateUnitID, "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(table.SetText(c.Field, c.In)) << c.In;
    EXPECT_EQ(table.AsText(c.Field), c.Stored) << c.In;
  }
  // Typed setters feed fields of other types too: an integer reads back as text, and a logical
  // true reads as 1.
  ASSERT_TRUE(table.SetInteger(T::CUACOneMinLevel, 42));
  EXPECT_EQ(table.AsText(T::CUACOneMinLevel), "42");
  ASSERT_TRUE(table.SetBoolean(T::NoContactCounter, true));
  EXPECT_EQ(table.AsInteger(T::NoContactCounter), 1);

  // Each of these fails to parse or falls outside what the field takes, and the error text names
  // the field.
  for (const auto& [field, text] : {std::pair{T::SeatNumber, "12a"},
                                    {T::ContactCounter, "3000000000"},
                                    {T::PrintThis, "maybe"}}) {
    EXPECT_FALSE(table.SetText(field, text)) << text;
    EXPECT_NE(table.ErrorText().find(std::string(T::Fields()[field].Name)), std::string::npos);
  }
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 1) << "a refused value leaves the field as it was";

  ASSERT_TRUE(table.Post());
  Reopen();
  table.First();
  EXPECT_EQ(table.AsText(T::Status),
            "\xC3\x9C"
            "bertragungsfehl");
  EXPECT_EQ(table.AsInteger(T::ContactCounter), -12);
  EXPECT_TRUE(table.AsBoolean(T::PrintThis));
  EXPECT_EQ(table.AsText(T::TestThisUnit), "Selected");
}

TEST_F(TestTableTest, WritingOutsideAnEditIsRefused) {
  AddRows({{1, 100}});
  // After Post the row is in Browse state, so a setter without Edit or Insert is refused and the
  // stored value stays.
  EXPECT_FALSE(table.SetInteger(T::DelegateUnitID, 5));
  EXPECT_EQ(table.ErrorText(), "The test table is not in edit or insert mode");
  EXPECT_EQ(table.AsInteger(T::DelegateUnitID), 100);
}

TEST_F(TestTableTest, PostRefusesAMissingOrDuplicateSeatAndLeavesTheRowPending) {
  AddRows({{10, 100}, {20, 200}});
  // Post requires a SeatNumber and refuses a seat another row holds, for new and changed rows
  // alike. A refused Post keeps the row in its Insert or Edit state until Cancel returns it to
  // Browse.
  const struct {
    const char* Name;
    std::function<void()> Prepare;
    T::EditingState State;
    std::string Cause;
  } cases[] = {
      {"new row without a seat",
       [&] {
         table.Insert();
         table.SetInteger(T::DelegateUnitID, 5);
       },
       T::EditingState::Insert, "Field 'SeatNumber' must have a value"},
      {"new row with a taken seat",
       [&] {
         table.Insert();
         table.SetInteger(T::SeatNumber, 20);
       },
       T::EditingState::Insert, "Key violation: seat number 20 is already in the test table"},
      {"changed row onto a taken seat",
       [&] {
         table.First();
         table.Edit();
         table.SetInteger(T::SeatNumber, 20);
       },
       T::EditingState::Edit, "Key violation: seat number 20 is already in the test table"},
      {"changed row with its seat cleared",
       [&] {
         table.First();
         table.Edit();
         table.SetText(T::SeatNumber, "");
       },
       T::EditingState::Edit, "Field 'SeatNumber' must have a value"},
  };
  int saved = 0;
  // AfterPost counts successful saves, so the count must stay 0 across the refused ones.
  table.AfterPost = [&] { ++saved; };
  for (const auto& c : cases) {
    c.Prepare();
    EXPECT_FALSE(table.Post()) << c.Name;
    EXPECT_EQ(table.ErrorText(), c.Cause) << c.Name;
    EXPECT_EQ(table.State(), c.State) << c.Name;
    table.Cancel();
    EXPECT_EQ(table.State(), T::EditingState::Browse);
  }
  EXPECT_EQ(saved, 0);
  Reopen();
  // Nothing of the refused rows reached the file, and seat 10 keeps its unit.
  EXPECT_EQ(Walk(), (std::vector<int>{10, 20}));
  table.First();
  EXPECT_EQ(table.AsInteger(T::DelegateUnitID), 100);
}

TEST_F(TestTableTest, ARefusedImplicitSaveCancelsTheMove) {
  AddRows({{10, 100}, {20, 200}, {30, 300}});
  // Each move first saves the pending edit. When that save is refused the move does not happen, so
  // the cursor stays on seat 20 in Edit state with the pending 10.
  const std::pair<const char*, std::function<bool()>> moves[] = {
      {"First", [&] { return table.First(); }},
      {"Next", [&] { return table.Next(); }},
      {"Last", [&] { return table.Last(); }},
      {"GotoBookmark", [&] { return table.GotoBookmark(30); }},
      {"Locate", [&] { return table.Locate(T::DelegateUnitID, 300); }},
      {"Insert", [&] { return table.Insert(); }},
  };
  for (const auto& [name, move] : moves) {
    table.First();
    table.Next();  // on 20
    ASSERT_TRUE(table.Edit());
    ASSERT_TRUE(table.SetInteger(T::SeatNumber, 10));
    EXPECT_FALSE(move()) << name;
    EXPECT_EQ(table.ErrorText(), "Key violation: seat number 10 is already in the test table")
        << name;
    EXPECT_EQ(table.State(), T::EditingState::Edit) << name;
    EXPECT_EQ(table.GetBookmark(), 20) << name;
    EXPECT_EQ(table.AsInteger(T::SeatNumber), 10) << name << ": the pending value stays";
    // Cancel discards the pending value, so the next round starts from the saved rows.
    table.Cancel();
  }
  // Corrected, the same move saves the row and goes on from its new place.
  table.First();
  table.Edit();
  table.SetInteger(T::SeatNumber, 25);
  ASSERT_TRUE(table.Next());
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 30);
  EXPECT_EQ(Walk(), (std::vector<int>{20, 25, 30}));
}

TEST_F(TestTableTest, WalksFollowTheKeyAndBeginningOfTableIsSetByOpenAndFirstOnly) {
  // An empty table has both flags set, and Next on it still succeeds.
  EXPECT_TRUE(table.Bof() && table.Eof()) << "empty after Open";
  ASSERT_TRUE(table.Next());
  EXPECT_TRUE(table.Bof() && table.Eof()) << "still empty after Next";

  AddRows({{5, 50}});
  ASSERT_TRUE(table.First());
  // Only Open and First set Bof. Next sets Eof on the last row without moving off it.
  EXPECT_TRUE(table.Bof());
  EXPECT_FALSE(table.Eof());
  ASSERT_TRUE(table.Next());
  EXPECT_TRUE(table.Eof());
  EXPECT_FALSE(table.Bof()) << "a one-row table is not empty after Next";
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 5) << "the cursor stays on the last row";

  // Rows entered out of order are walked by seat number: -4, 5, 20, 30.
  AddRows({{30, 300}, {-4, 40}, {20, 200}});
  EXPECT_EQ(Walk(), (std::vector<int>{-4, 5, 20, 30}));
  // Last sets Eof as well, since the cursor is on the final row.
  ASSERT_TRUE(table.Last());
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 30);
  EXPECT_TRUE(table.Eof());
  EXPECT_FALSE(table.Bof());

  Reopen();
  EXPECT_TRUE(table.Bof());
  EXPECT_EQ(table.AsInteger(T::SeatNumber), -4);
  EXPECT_EQ(table.RowCount(), 4);
  EXPECT_EQ(table.CurrentIndex(), 0);
  // IntegerAt reads by position in key order without moving the cursor: index 3 is seat 30, unit
  // 300.
  EXPECT_EQ(table.IntegerAt(3, T::DelegateUnitID), 300);
}

TEST_F(TestTableTest, ABookmarkIsTheRowsKey) {
  AddRows({{10, 100}, {20, 200}, {30, 300}});
  table.First();
  table.Next();
  // The bookmark is seat 20 itself, as GotoBookmark(30) above also shows. Once seat 15 is added,
  // seat 20 sits at index 2.
  const T::Bookmark onTwenty = table.GetBookmark();
  // A row before it moves every row after it one place on; the bookmark still finds seat 20.
  AddRows({{15, 150}});
  ASSERT_TRUE(table.GotoBookmark(onTwenty));
  EXPECT_EQ(table.AsInteger(T::DelegateUnitID), 200);
  EXPECT_EQ(table.CurrentIndex(), 2);
  EXPECT_FALSE(table.Bof() || table.Eof());

  ASSERT_TRUE(table.Delete());
  // With seat 20 deleted the jump fails, but it lands on the following row in key order.
  EXPECT_FALSE(table.GotoBookmark(onTwenty));
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 30) << "the next row, when the row is gone";

  table.Last();
  ASSERT_TRUE(table.GotoBookmark(std::nullopt));
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 10) << "an empty bookmark means the first row";
  EXPECT_TRUE(table.Bof());
}

TEST_F(TestTableTest, AWalkReturnsToItsRowAndResumesViewsOnEveryPath) {
  AddRows({{10, 100}, {20, 200}, {30, 300}});
  table.First();
  table.Next();
  std::vector<T::ViewChange> told;
  table.SetViewListener([&](T::ViewChange c) { told.push_back(c); });
  try {
    // TableWalk suspends view notifications and remembers its starting row. Leaving its scope by
    // an exception restores that row, re-enables controls and reports one Rows change. The walk's
    // writes are kept, as the statuses read after the reopen show.
    TableWalk walk(table);
    for (table.First(); !table.Eof(); table.Next()) {
      table.Edit();
      table.SetText(T::Status, "On-line");
    }
    throw std::runtime_error("a failure half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(table.ControlsDisabled());
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 20);
  EXPECT_EQ(told, std::vector<T::ViewChange>{T::ViewChange::Rows})
      << "nothing while suspended, one redraw at the end";

  told.clear();
  table.Next();
  table.Edit();
  table.SetText(T::Status, "Off-line");
  table.Post();
  // The move reports CurrentRow, and the three row operations that follow each report
  // CurrentRowData.
  EXPECT_EQ(told, (std::vector<T::ViewChange>{
                      T::ViewChange::CurrentRow, T::ViewChange::CurrentRowData,
                      T::ViewChange::CurrentRowData, T::ViewChange::CurrentRowData}));
  table.SetViewListener(nullptr);
  Reopen();
  std::vector<std::string> status;
  for (table.First(); !table.Eof(); table.Next()) status.push_back(table.AsText(T::Status));
  // Seats 10 and 20 keep the walk's status, and seat 30 holds the later Off-line.
  EXPECT_EQ(status, (std::vector<std::string>{"On-line", "On-line", "Off-line"}));
}

// Shared, so that a second connection can look at what is committed.
TEST_F(TestTableTest, APostCommitsAtOnceAndAWalkCommitsWhenItResumesOrFlushes) {
  Reopen(false);
  AddRows({{1, 10}, {2, 20}});
  // Plain Posts outside a walk are committed at once.
  EXPECT_EQ(StoredColumn(file, "DelegateUnitID"), (std::vector<std::string>{"10", "20"}));

  const auto writeUnits = [&](int unit) {
    for (table.First(); !table.Eof(); table.Next()) {
      table.Edit();
      table.SetInteger(T::DelegateUnitID, unit);
    }
  };
  // Controls nest: two Disable calls need two Enable calls. Writes made while disabled, implicit
  // saves included, stay uncommitted until the outermost Enable, a Flush or a Close.
  table.DisableControls();
  table.DisableControls();
  writeUnits(7);
  EXPECT_EQ(StoredColumn(file, "DelegateUnitID"), (std::vector<std::string>{"10", "20"}));
  ASSERT_TRUE(table.EnableControls());
  EXPECT_EQ(StoredColumn(file, "DelegateUnitID"), (std::vector<std::string>{"10", "20"}))
      << "only the outermost resume commits";
  // Flush commits while controls are still disabled one level deep.
  ASSERT_TRUE(table.Flush());
  EXPECT_EQ(StoredColumn(file, "DelegateUnitID"), (std::vector<std::string>{"7", "7"}));
  writeUnits(8);
  EXPECT_EQ(StoredColumn(file, "DelegateUnitID"), (std::vector<std::string>{"7", "7"}));
  ASSERT_TRUE(table.EnableControls());
  EXPECT_EQ(StoredColumn(file, "DelegateUnitID"), (std::vector<std::string>{"8", "8"}));

  table.DisableControls();
  writeUnits(9);
  ASSERT_TRUE(table.Close()) << "closing commits a walk in progress";
  EXPECT_EQ(StoredColumn(file, "DelegateUnitID"), (std::vector<std::string>{"9", "9"}));
  table.EnableControls();
}

// Shared, so that a second connection can look at what is committed.
TEST_F(TestTableTest, ADiscardedWalkTakesBackEveryWriteAndThePendingRow) {
  Reopen(false);
  AddRows({{1, 10}, {2, 20}});
  // The walk starts on seat 2, the row Discard must return to.
  table.Locate(T::SeatNumber, 2);
  {
    TableWalk walk(table);
    for (table.First(); !table.Eof(); table.Next()) {
      table.Edit();
      table.SetText(T::Status, "On-line");
    }
    table.Insert();
    table.SetInteger(T::SeatNumber, 3);
    // Discard takes back every write of the walk and drops the pending insert of seat 3. It leaves
    // the table in Browse on the starting row.
    walk.Discard();
  }
  EXPECT_FALSE(table.ControlsDisabled());
  EXPECT_EQ(table.State(), T::EditingState::Browse);
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 2) << "back on its row";
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2}));
  for (table.First(); !table.Eof(); table.Next()) EXPECT_TRUE(table.IsEmpty(T::Status));
  ASSERT_TRUE(table.Flush());
  EXPECT_EQ(StoredColumn(file, "Status"), (std::vector<std::string>{"<empty>", "<empty>"}))
      << "nothing of the walk is committed later either";
}

TEST_F(TestTableTest, UnitIdentitiesThatCannotGoOnTheAirAreRefusedWhenEnteredOrChanged) {
  // Installed as BeforePost, the check lets an empty unit or one from 0 to 16777215 through. It
  // refuses -1, 16777216 and the smallest int32 with UnitIDRangeText.
  const auto check = [this] { return UnitIDRefusal(table); };
  const struct {
    std::optional<std::int32_t> Unit;  // none: left empty
    bool Saved;
  } cases[] = {{std::nullopt, true},
               {0, true},
               {1, true},
               {16777215, true},
               {16777216, false},
               {-1, false},
               {std::numeric_limits<std::int32_t>::min(), false}};
  table.BeforePost = check;
  int seat = 0;
  for (const auto& c : cases) {
    table.Insert();
    table.SetInteger(T::SeatNumber, ++seat);
    if (c.Unit) table.SetInteger(T::DelegateUnitID, *c.Unit);
    EXPECT_EQ(table.Post(), c.Saved) << seat;
    if (c.Saved) continue;
    EXPECT_EQ(table.ErrorText(), UnitIDRangeText);
    EXPECT_EQ(table.State(), T::EditingState::Insert) << "the row stays pending";
    EXPECT_FALSE(table.Next()) << "an implicit save is refused as well";
    table.Cancel();
  }
  // Seats 1 to 4 were saved; the refused seats 5 to 7 were cancelled.
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4}));

  // A row that holds such an identity already can still change otherwise, not to another one.
  table.BeforePost = nullptr;
  // The hook is off while a row with an out-of-range unit is stored, then back on for edits to it.
  AddRows({{20, 16777216}});
  table.BeforePost = check;
  ASSERT_TRUE(table.Edit());
  table.SetText(T::TestThisUnit, "No");
  // Changing another field passes. A new out-of-range unit is refused, and the row stays in Edit
  // until a valid unit is set.
  EXPECT_TRUE(table.Post()) << table.ErrorText();
  table.Edit();
  table.SetInteger(T::DelegateUnitID, 16777217);
  EXPECT_FALSE(table.Post());
  EXPECT_EQ(table.State(), T::EditingState::Edit);
  table.SetInteger(T::DelegateUnitID, 20);
  EXPECT_TRUE(table.Post()) << table.ErrorText();
}

TEST_F(TestTableTest, RefreshReadsWhatTheFileHolds) {
  Reopen(false);
  AddRows({{1, 10}, {2, 20}, {3, 30}});
  table.First();
  table.Next();
  sqlite3* other = nullptr;
  // A second read-write connection changes seat 2 and deletes seat 1 behind the table's back. The
  // table shows its old value until Refresh rereads the file, keeping the cursor on seat 2.
  sqlite3_open_v2(PathUtf8(file).c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
  ASSERT_EQ(
      sqlite3_exec(other,
                   "UPDATE DelegateUnitContactTest2 SET DelegateUnitID = 99 WHERE "
                   "SeatNumber = 2; DELETE FROM DelegateUnitContactTest2 WHERE SeatNumber = 1",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(table.AsInteger(T::DelegateUnitID), 20);
  ASSERT_TRUE(table.Refresh());
  EXPECT_EQ(table.AsInteger(T::DelegateUnitID), 99);
  EXPECT_EQ(Walk(), (std::vector<int>{2, 3}));
}

TEST_F(TestTableTest, TheFilterShowsOnlyRowsMarkedForPrinting) {
  AddRows({{1, 10}, {2, 20}, {3, 30}, {4, 40}});
  for (const auto& [seat, print] : {std::pair{2, true}, {3, false}, {4, true}}) {
    table.Locate(T::SeatNumber, seat);
    table.Edit();
    table.SetBoolean(T::PrintThis, print);
    table.Post();
  }
  ASSERT_TRUE(table.SetFiltered(true));
  EXPECT_EQ(Walk(), (std::vector<int>{2, 4})) << "seat 1 never had PrintThis written";
  // RowCount, IntegerAt and Locate see only the filtered rows: index 1 is seat 4 with unit 40, and
  // unit 30 is not found.
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.IntegerAt(1, T::DelegateUnitID), 40);
  EXPECT_FALSE(table.Locate(T::DelegateUnitID, 30));
  table.First();
  EXPECT_EQ(table.CurrentIndex(), 0);

  // Next goes from seat 2 to seat 4, and clearing its PrintThis and posting hides it. The edit to
  // seat 2 is then saved by First's implicit save, which leaves no visible row.
  table.Next();
  table.Edit();
  table.SetBoolean(T::PrintThis, false);
  table.Post();
  table.First();
  table.Edit();
  table.SetBoolean(T::PrintThis, false);
  ASSERT_TRUE(table.First());
  EXPECT_TRUE(table.Bof() && table.Eof()) << "no row left to print";

  ASSERT_TRUE(table.SetFiltered(false));
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(TestTableTest, LocateFindsTheFirstRowWithTheValue) {
  AddRows({{1, 500}, {2, 0}, {3, 700}, {4, 500}});
  table.Insert();
  table.SetInteger(T::SeatNumber, 5);
  table.SetText(T::DelegateUnitID, "");
  table.Post();
  table.Last();
  // Locate searches from the first row whatever the cursor position, so it finds seat 1 and not
  // seat 4.
  ASSERT_TRUE(table.Locate(T::DelegateUnitID, 500));
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 1);
  EXPECT_FALSE(table.Bof() || table.Eof());
  EXPECT_FALSE(table.Locate(T::DelegateUnitID, 12345));
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 1) << "the cursor stays when nothing is found";
  ASSERT_TRUE(table.Locate(T::DelegateUnitID, 0));
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 2) << "an empty unit is not 0";
}

TEST_F(TestTableTest, DeleteMovesOnToTheNextRowOrBackAtTheEnd) {
  AddRows({{10, 100}, {20, 200}, {30, 300}});
  int deleted = 0;
  // AfterDelete runs for each saved row removed, but not for the dropped new row below.
  table.AfterDelete = [&] { ++deleted; };
  table.Locate(T::SeatNumber, 20);
  ASSERT_TRUE(table.Delete());
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 30);
  ASSERT_TRUE(table.Delete());
  // Deleting the last row moves the cursor back to the previous one, seat 10.
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 10);
  ASSERT_TRUE(table.Delete());
  EXPECT_TRUE(table.Bof() && table.Eof());
  EXPECT_EQ(deleted, 3);
  EXPECT_FALSE(table.Delete());
  EXPECT_EQ(table.ErrorText(), "The test table has no current row");

  table.Insert();
  ASSERT_TRUE(table.Delete()) << "deleting a new row drops it";
  EXPECT_EQ(table.State(), T::EditingState::Browse);
  EXPECT_EQ(deleted, 3);
  Reopen();
  EXPECT_TRUE(table.Bof() && table.Eof());
}

TEST_F(TestTableTest, EmptyRemovesEveryRowAndSucceedsOnAnEmptyTable) {
  ASSERT_TRUE(table.Empty());
  EXPECT_TRUE(table.Bof() && table.Eof());
  AddRows({{1, 10}, {2, 20}});
  table.Insert();
  // Empty drops the pending insert and its removal is committed, as the reopen shows.
  ASSERT_TRUE(table.Empty());
  EXPECT_EQ(table.State(), T::EditingState::Browse);
  EXPECT_TRUE(table.Bof() && table.Eof());
  Reopen();
  EXPECT_TRUE(table.Bof() && table.Eof());
  EXPECT_EQ(table.RowCount(), 0);
}

TEST_F(TestTableTest, AfterPostRunsForEverySavedRowImplicitSavesIncluded) {
  AddRows({{1, 10}, {2, 20}, {3, 30}});
  int saved = 0;
  table.AfterPost = [&] { ++saved; };
  // Each Edit without a change is still saved by the following Next's implicit save, the last one
  // by the Next that reaches the end. Each save calls AfterPost: three rows, three calls.
  for (table.First(); !table.Eof(); table.Next()) table.Edit();
  EXPECT_EQ(saved, 3);
}

TEST_F(TestTableTest, AClosedTableReadsEmptyAndRefusesWork) {
  ASSERT_TRUE(table.Close());
  EXPECT_FALSE(table.IsOpen());
  EXPECT_TRUE(table.Bof() && table.Eof());
  // A closed table reads as empty with default values, and every operation fails with the not-open
  // text.
  EXPECT_FALSE(table.First());
  EXPECT_FALSE(table.Insert());
  EXPECT_EQ(table.ErrorText(), "The test table is not open");
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 0);
  EXPECT_EQ(table.RowCount(), 0);
}

TEST_F(TestTableTest, ASecondUserIsRefusedAtOnce) {
  T second;
  EXPECT_FALSE(second.Open(file, true));
  const std::string refusal = "The test table " + file.string() + " is in use by another program";
  EXPECT_EQ(second.ErrorText(), refusal);
  EXPECT_FALSE(second.IsOpen());

  const auto started = std::chrono::steady_clock::now();
  Child process({"open", file.string()});
  // The child gets the same refusal and exits 3. The five-second bound checks that opening does
  // not wait for the lock.
  EXPECT_EQ(process.ReadLine(), refusal);
  EXPECT_EQ(process.Wait(), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  ASSERT_TRUE(table.Close());
  Child after({"open", file.string()});
  EXPECT_EQ(after.Wait(), 0) << "free again once closed";
}

TEST_F(TestTableTest, OpenReportsMissingDamagedAndForeignFiles) {
  table.Close();
  const fs::path foreign = folder.Path() / "foreign.DB";
  sqlite3* db = nullptr;
  sqlite3_open(PathUtf8(foreign).c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE Seating (SeatNumber INTEGER)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // 4096 'x' bytes are not an SQLite file, while foreign.DB is an SQLite file without the test
  // table.
  WriteFile(folder.Path() / "damaged.DB", std::string(4096, 'x'));
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"missing.DB", "does not exist"},
      {"damaged.DB", "cannot be opened: file is not a database"},
      {"foreign.DB", "does not hold the test table"},
  };
  for (const auto& c : cases) {
    const fs::path path = folder.Path() / c.Name;
    const std::string before = FileBytes(path);
    EXPECT_FALSE(table.Open(path, true)) << c.Name;
    EXPECT_NE(table.ErrorText().find(c.Text), std::string::npos) << table.ErrorText();
    EXPECT_NE(table.ErrorText().find(path.string()), std::string::npos) << table.ErrorText();
    EXPECT_FALSE(table.IsOpen());
    // Comparing the bytes before and after shows that a failed Open does not alter the file.
    EXPECT_EQ(FileBytes(path), before) << c.Name;
  }
}

// A walk over many rows killed half-way, or at a random moment (possibly in its commit): the
// table opens afterwards with every row as before or every row as written, never a mix.
TEST_F(TestTableTest, AKilledWriterLeavesAllOldOrAllNewRows) {
  // All 5000 inserts are committed together by the EnableControls below.
  table.DisableControls();
  for (int seat = 1; seat <= 5000; ++seat) {
    table.Insert();
    table.SetInteger(T::SeatNumber, seat);
    table.SetText(T::Status, "old");
    ASSERT_TRUE(table.Post());
  }
  ASSERT_TRUE(table.EnableControls());
  ASSERT_TRUE(table.Close());

  // Reopens the table, collects the distinct Status values and checks that the count stays 5000. A
  // half-written commit would show as two values or a wrong count.
  const auto statuses = [&] {
    std::set<std::string> seen;
    EXPECT_TRUE(table.Open(file, true)) << table.ErrorText();
    for (table.First(); !table.Eof(); table.Next()) seen.insert(table.AsText(T::Status));
    EXPECT_EQ(table.RowCount(), 5000);
    table.Close();
    return seen;
  };
  {
    // The child prints "paused" after writing 2500 rows and is killed there, before its commit, so
    // every row must still read old.
    Child writer({"write", file.string(), "new", "2500"});
    ASSERT_EQ(writer.ReadLine(), "walking");
    ASSERT_EQ(writer.ReadLine(), "paused");
    writer.Kill();
  }
  EXPECT_EQ(statuses(), std::set<std::string>{"old"});

  // A fixed seed keeps the random kill times repeatable from run to run.
  std::mt19937 random(20261216);
  std::string expected = "old";
  for (int round = 0; round < 12; ++round) {
    const std::string status = "new" + std::to_string(round);
    Child writer({"write", file.string(), status, "-1"});
    ASSERT_EQ(writer.ReadLine(), "walking");
    // A kill at up to 60 ms may land before, during or after the commit. Either way one status
    // holds for all rows: the previous one or this round's.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    writer.Kill();
    const std::set<std::string> seen = statuses();
    ASSERT_EQ(seen.size(), 1u) << "round " << round;
    ASSERT_TRUE(*seen.begin() == expected || *seen.begin() == status) << *seen.begin();
    // This round's outcome is what the next round may keep.
    expected = *seen.begin();
  }
  Child finished({"write", file.string(), "last", "-1"});
  // Left alone, the child finishes the walk, commits and prints done.
  EXPECT_EQ(finished.ReadAll(), "walking\ndone\n");
  EXPECT_EQ(finished.Wait(), 0);
  EXPECT_EQ(statuses(), std::set<std::string>{"last"});
}

class FailingDiskTest : public TestTableTest {
 protected:
  // FaultVfs is installed once for the suite. The Armed objects below make writes fail only while
  // they exist, as the successful Posts after them show.
  static void SetUpTestSuite() { FaultVfs::Install(); }
};

TEST_F(FailingDiskTest, AFailedCommitLeavesTheRowsAsLastCommitted) {
  AddRows({{1, 10}, {2, 20}, {3, 30}});
  table.Locate(T::SeatNumber, 2);
  table.DisableControls();
  for (table.First(); !table.Eof(); table.Next()) {
    table.Edit();
    table.SetText(T::Status, "On-line");
  }
  {
    FaultVfs::Armed failing;
    // The commit at the outermost EnableControls fails under the armed fault. Controls are
    // re-enabled anyway, and the cursor stays on seat 3, where the loop ended, not on the row
    // Locate chose.
    EXPECT_FALSE(table.EnableControls());
  }
  EXPECT_NE(table.ErrorText().find("The test table could not be saved: "), std::string::npos)
      << table.ErrorText();
  EXPECT_FALSE(table.ControlsDisabled());
  EXPECT_EQ(table.AsInteger(T::SeatNumber), 3) << "the cursor stays";
  // The failed commit is rolled back, so every Status reads empty again.
  for (table.First(); !table.Eof(); table.Next()) EXPECT_TRUE(table.IsEmpty(T::Status));

  // The table goes on working once the disk does.
  table.First();
  table.Edit();
  table.SetText(T::Status, "Off-line");
  ASSERT_TRUE(table.Post()) << table.ErrorText();
  Reopen();
  EXPECT_EQ(table.AsText(T::Status), "Off-line");
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2, 3}));
}

TEST_F(FailingDiskTest, AFailedSaveLeavesTheRowPending) {
  AddRows({{1, 10}});
  table.Insert();
  table.SetInteger(T::SeatNumber, 2);
  {
    FaultVfs::Armed failing;
    // A failed Post keeps the new row pending in Insert state and out of RowCount, so the same
    // Post can be repeated once writes work.
    EXPECT_FALSE(table.Post());
  }
  EXPECT_NE(table.ErrorText().find("The test table could not be saved: "), std::string::npos);
  EXPECT_EQ(table.State(), T::EditingState::Insert);
  EXPECT_EQ(table.RowCount(), 1);
  ASSERT_TRUE(table.Post()) << table.ErrorText();
  Reopen();
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2}));
}

// The check at Start: a write taken back, so the table is as it was whichever way it went.
TEST_F(FailingDiskTest, TheRoomCheckTriesAWriteAndTakesItBack) {
  AddRows({{1, 10}, {2, 20}});
  // An empty string means the check passed; otherwise the text names the file and the cause.
  EXPECT_EQ(table.CheckRoomForWalk(), "");
  {
    FaultVfs::Armed failing;
    EXPECT_EQ(table.CheckRoomForWalk(),
              "The test table " + file.string() + " cannot be written: disk I/O error");
  }
  EXPECT_EQ(table.CheckRoomForWalk(), "");
  Reopen();
  EXPECT_EQ(Walk(), (std::vector<int>{1, 2}));
  sqlite3* db = nullptr;
  ASSERT_TRUE(table.Close());
  ASSERT_EQ(sqlite3_open_v2(PathUtf8(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* tables = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &tables, nullptr);
  ASSERT_EQ(sqlite3_step(tables), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(tables, 0), 1) << "the check leaves no table of its own";
  sqlite3_finalize(tables);
  sqlite3_close(db);
}

// On a disk of its own: too little room for the rows, then a disk that cannot be written.
TEST_F(TestTableTest, TheRoomCheckSeesAFullAndAReadOnlyDisk) {
  AddRows({{1, 10}, {2, 20}, {3, 30}});
  ASSERT_TRUE(table.Close());
  const fs::path disk = folder.Path() / "disk";
  // A 256 KiB file system of its own; the test is skipped where mounting is not allowed.
  const test::SmallDisk mounted(disk, "256k");
  if (!mounted.Mounted()) GTEST_SKIP() << "mounting a small file system is not allowed here";
  const fs::path small = disk / file.filename();
  fs::copy_file(file, small);
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    // The filler grows in 4 KiB blocks until at most 24 KiB is left, too little for the check.
    while (fs::space(disk).available > 24 * 1024 &&
           filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
           filler.flush()) {
    }
  }
  ASSERT_TRUE(table.Open(small, true)) << table.ErrorText();
  const std::string full = table.CheckRoomForWalk();
  // rfind with position 0 tests that the text starts with this prefix.
  EXPECT_EQ(full.rfind("The test table " + small.string() +
                           " cannot take the results of a test: its disk has ",
                       0),
            0u)
      << full;
  ASSERT_TRUE(table.Close());
  fs::remove(disk / "filler");
  // On the read-only mount the table still opens and reads, but the trial write fails with
  // SQLite's read-only error.
  ASSERT_TRUE(mounted.MakeReadOnly());
  ASSERT_TRUE(table.Open(small, true)) << table.ErrorText();
  EXPECT_EQ(table.CheckRoomForWalk(), "The test table " + small.string() +
                                          " cannot be written: attempt to write a readonly "
                                          "database");
  EXPECT_EQ(table.RowCount(), 3);
}

}  // namespace
}  // namespace vl
