/*
 * These tests drive TDM1::DataModuleCreate(work, program), which finds the template through
 * TemplateFile and copies it into the work folder when the table is missing. It takes over a
 * previous DelegateUnitContactTest table once, or converts a Paradox table that lies in the
 * table's own place, and it opens the result exclusively. Every test works in its own TempFolder,
 * and SetUp puts the template into program/DBWork. Seats reads the rows back as tuples for
 * comparison. On failure the tests expect false, a message in ErrorText, a closed table and the
 * files left as they were.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "DataModule1.h"
#include "ParadoxFixture.h"
#include "StoreTestSupport.h"

namespace vl {
namespace {

using namespace vl::test;
using T = TestTable;

// One seat as the table holds it.
using Seat = std::tuple<int, std::string, std::string>;  // seat, unit (empty: none), test mark

class DataModuleTest : public ::testing::Test {
 protected:
  // The template lies beside the program, which is the first place TemplateFile looks.
  void SetUp() override { CopyTemplate(program / "DBWork" / TestTableFile); }

  fs::path Work(std::string_view name) const { return work / name; }
  // The rows come back ordered by seat: a previous table written as 30, 10, 20 reads back as 10,
  // 20, 30.
  std::vector<Seat> Seats(TDM1& module) {
    std::vector<Seat> seats;
    T& t = module.TestTable;
    for (t.First(); !t.Eof(); t.Next())
      seats.emplace_back(t.AsInteger(T::SeatNumber), t.AsText(T::DelegateUnitID),
                         t.AsText(T::TestThisUnit));
    return seats;
  }
  // The previous version's table: its key, unit and test mark, and a field that is not taken.
  void WritePreviousTable() {
    const fs::path file = Work("DelegateUnitContactTest.DB");
    fs::create_directories(work);
    WriteParadoxTable(file,
                      {{"SeatNumber", pxfLong, 4},
                       {"DelegateUnitID", pxfLong, 4},
                       {"TestThisUnit", pxfAlpha, 8},
                       {"Status", pxfAlpha, 16}},
                      {{30L, 3003L, std::string("No"), std::string("On-line")},
                       {10L, 1001L, std::string("Yes"), std::monostate{}},
                       {20L, std::monostate{}, std::monostate{}, std::string("Off-line")}});
    WriteCompanions(file);
  }
  // The rows expected after a takeover, sorted by seat, with nulls read back as empty text.
  const std::vector<Seat> previousSeats = {{10, "1001", "Yes"}, {20, "", ""}, {30, "3003", "No"}};

  TempFolder folder;
  // These initialisers use folder, so folder must stay declared before them.
  fs::path program = folder.Path() / "program";
  fs::path work = folder.Path() / "home" / "Vantrel" / "VLIDB";
};

// An installed program (bin/) finds the template in share/vlinstall/DBWork unless one lies beside
// it, as in a build tree.
TEST_F(DataModuleTest, TheTemplateIsLookedForBesideTheProgramThenWhereItIsInstalled) {
  const fs::path bin = folder.Path() / "usr" / "bin";
  const fs::path installed = folder.Path() / "usr" / "share" / "vlinstall" / "DBWork";
  fs::create_directories(bin);
  // When no template exists anywhere, the path beside the program is still returned, so an error
  // can name it.
  EXPECT_EQ(TemplateFile(bin), bin / "DBWork" / TestTableFile) << "neither: the one beside";
  fs::create_directories(installed);
  fs::copy_file(program / "DBWork" / TestTableFile, installed / TestTableFile);
  // equivalent compares the files themselves, so the test does not depend on how the returned path
  // is spelled.
  EXPECT_TRUE(fs::equivalent(TemplateFile(bin), installed / TestTableFile));
  TDM1 module;
  ASSERT_TRUE(module.DataModuleCreate(work, bin)) << module.ErrorText();
  EXPECT_TRUE(module.TestTable.IsOpen());
  EXPECT_EQ(TemplateFile(program), program / "DBWork" / TestTableFile);
  fs::create_directories(bin / "DBWork");
  fs::copy_file(installed / TestTableFile, bin / "DBWork" / TestTableFile);
  EXPECT_EQ(TemplateFile(bin), bin / "DBWork" / TestTableFile) << "beside it wins";
}

TEST_F(DataModuleTest, TheFirstStartCopiesTheTemplateAndOpensTheTableExclusively) {
  const std::string templateBytes = FileBytes(program / "DBWork" / TestTableFile);
  {
    TDM1 module;
    // DM1 points at the live module and is null again after it is destroyed.
    EXPECT_EQ(DM1, &module);
    ASSERT_TRUE(module.DataModuleCreate(work, program)) << module.ErrorText();
    EXPECT_TRUE(module.TestTable.IsOpen());
    // A fresh copy of the template has no rows, so Bof and Eof are both true.
    EXPECT_TRUE(module.TestTable.Bof() && module.TestTable.Eof());
    T other;
    EXPECT_FALSE(other.Open(Work(TestTableFile), true)) << "open exclusively";
    module.TestTable.Insert();
    // Only the seat is set, yet the row reads back as {4, "", "Yes"}, so a new row gets "Yes" as
    // its test mark without setting it.
    module.TestTable.SetInteger(T::SeatNumber, 4);
    ASSERT_TRUE(module.TestTable.Post());
  }
  EXPECT_EQ(DM1, nullptr);
  EXPECT_EQ(FileBytes(program / "DBWork" / TestTableFile), templateBytes);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(work))
    files.push_back(entry.path().filename().string());
  // After the module closes, the work folder holds only the table file, with nothing else left
  // beside it.
  EXPECT_EQ(files, std::vector<std::string>{std::string(TestTableFile)});

  TDM1 again;
  ASSERT_TRUE(again.DataModuleCreate(work, program));
  EXPECT_EQ(Seats(again), (std::vector<Seat>{{4, "", "Yes"}}));
}

TEST_F(DataModuleTest, WithoutATemplateTheProgramRunsOnWithoutATable) {
  fs::remove_all(program);
  TDM1 module;
  // The call fails, but the table still answers Bof, Eof and First as an empty one, so callers can
  // go on without it. The same module succeeds on a later call.
  EXPECT_FALSE(module.DataModuleCreate(work, program));
  EXPECT_EQ(module.ErrorText(),
            "The test table " + Work(TestTableFile).string() + " does not exist");
  T& table = module.TestTable;
  EXPECT_FALSE(table.IsOpen());
  EXPECT_TRUE(table.Bof() && table.Eof());
  EXPECT_FALSE(table.First());
  EXPECT_TRUE(fs::is_directory(work)) << "the work folder is made all the same";

  CopyTemplate(program / "DBWork" / TestTableFile);
  ASSERT_TRUE(module.DataModuleCreate(work, program)) << "and the next start succeeds";
}

TEST_F(DataModuleTest, ThePreviousTableIsTakenOverOnceAndThenDeleted) {
  WritePreviousTable();
  {
    TDM1 module;
    ASSERT_TRUE(module.DataModuleCreate(work, program)) << module.ErrorText();
    EXPECT_EQ(Seats(module), previousSeats);
    T& t = module.TestTable;
    for (t.First(); !t.Eof(); t.Next()) {
      // Every field from Status up to the last is left empty after a takeover, which relies on
      // Status being the first field after the three that are taken.
      for (int f = T::Status; f < T::FieldCount; ++f)
        EXPECT_TRUE(t.IsEmpty(static_cast<T::Field>(f))) << T::Fields()[f].Name;
    }
    for (const char* gone : {"DelegateUnitContactTest.DB", "DelegateUnitContactTest.PX",
                             "DelegateUnitContactTest.VAL"})
      EXPECT_FALSE(fs::exists(Work(gone))) << gone;
    // The edit made here must survive, which shows that the second start opens the converted table
    // and does not take over again.
    t.Locate(T::SeatNumber, 20);
    t.Edit();
    t.SetInteger(T::DelegateUnitID, 2002);
    ASSERT_TRUE(t.Post());
  }
  TDM1 secondStart;
  ASSERT_TRUE(secondStart.DataModuleCreate(work, program));
  EXPECT_EQ(Seats(secondStart),
            (std::vector<Seat>{{10, "1001", "Yes"}, {20, "2002", ""}, {30, "3003", "No"}}));
}

TEST_F(DataModuleTest, WithBothTablesPresentNothingIsTakenOver) {
  {
    TDM1 module;
    ASSERT_TRUE(module.DataModuleCreate(work, program));
    module.TestTable.Insert();
    module.TestTable.SetInteger(T::SeatNumber, 99);
    ASSERT_TRUE(module.TestTable.Post());
  }
  WritePreviousTable();
  const std::string previous = FileBytes(Work("DelegateUnitContactTest.DB"));
  TDM1 module;
  ASSERT_TRUE(module.DataModuleCreate(work, program));
  // When the table already exists, the previous table is ignored: its bytes and its companion
  // files stay as they were.
  EXPECT_EQ(Seats(module), (std::vector<Seat>{{99, "", "Yes"}}));
  EXPECT_EQ(FileBytes(Work("DelegateUnitContactTest.DB")), previous);
  EXPECT_TRUE(fs::exists(Work("DelegateUnitContactTest.PX")));
  EXPECT_TRUE(fs::exists(Work("DelegateUnitContactTest.VAL")));
}

TEST_F(DataModuleTest, APreviousTableThatCannotBeTakenOverIsKeptForTheNextStart) {
  fs::create_directories(work);
  // Here 3000 bytes of 0x7f stand as an unreadable previous table. The takeover fails, and no
  // table is left under either the final name or ".new".
  WriteFile(Work("DelegateUnitContactTest.DB"), std::string(3000, '\x7f'));
  {
    TDM1 module;
    EXPECT_FALSE(module.DataModuleCreate(work, program));
    EXPECT_NE(module.ErrorText().find("The previous test table " +
                                      Work("DelegateUnitContactTest.DB").string() +
                                      " was not taken over: "),
              std::string::npos)
        << module.ErrorText();
    EXPECT_FALSE(module.TestTable.IsOpen());
  }
  EXPECT_TRUE(fs::exists(Work("DelegateUnitContactTest.DB")));
  EXPECT_FALSE(fs::exists(Work(TestTableFile)));
  EXPECT_FALSE(fs::exists(Work(std::string(TestTableFile) + ".new")));

  // The same happens while the template is missing; the rows wait for a start that has one.
  WritePreviousTable();
  fs::rename(program / "DBWork", program / "elsewhere");
  TDM1 withoutTemplate;
  EXPECT_FALSE(withoutTemplate.DataModuleCreate(work, program));
  EXPECT_NE(withoutTemplate.ErrorText().find("cannot be copied"), std::string::npos);
  fs::rename(program / "elsewhere", program / "DBWork");

  TDM1 repaired;
  ASSERT_TRUE(repaired.DataModuleCreate(work, program)) << repaired.ErrorText();
  EXPECT_EQ(Seats(repaired), previousSeats);
}

// A Paradox table under the table's own file name, with all of its fields, is converted on the
// first start and opened as it is on the second. Both starts read the same rows.
TEST_F(DataModuleTest, AParadoxTableInTheTablesPlaceIsConvertedAndKept) {
  // The field names are string literals, so their data() are C strings.
  std::vector<PxField> fields;
  for (const T::FieldInfo& f : T::Fields()) {
    const char type = f.Type == T::FieldType::Integer   ? pxfLong
                      : f.Type == T::FieldType::Boolean ? pxfLogical
                                                        : pxfAlpha;
    // Integers take 4 bytes, logicals 1, and text takes the field's Size.
    fields.push_back({f.Name.data(), type, type == pxfLong ? 4 : type == pxfLogical ? 1 : f.Size});
  }
  std::vector<PxCell> first(fields.size()), second(fields.size());
  first[T::SeatNumber] = 3L;
  first[T::DelegateUnitID] = 333L;
  first[T::TestThisUnit] = std::string("Yes");
  first[T::Status] = std::string("On-line");
  // The single byte 0xB5 must come back as the two bytes C2 B5 in UTF-8, as checked below.
  first[T::CUACOneMinLevel] = std::string("1.25 \xB5V");  // the code page's micro sign
  first[T::DUBatteryMeanLevel] = std::string("5.859");
  first[T::ContactCounter] = 12L;
  first[T::NoContactCounter] = 0L;
  first[T::PrintThis] = true;
  second[T::SeatNumber] = 1L;
  second[T::TestThisUnit] = std::string("No");
  second[T::PrintThis] = false;
  fs::create_directories(work);
  WriteParadoxTable(Work(TestTableFile), fields, {first, second});
  WriteCompanions(Work(TestTableFile));
  const std::string paradox = FileBytes(Work(TestTableFile));

  for (int start = 0; start < 2; ++start) {
    TDM1 module;
    ASSERT_TRUE(module.DataModuleCreate(work, program)) << module.ErrorText();
    T& t = module.TestTable;
    EXPECT_EQ(Seats(module), (std::vector<Seat>{{1, "", "No"}, {3, "333", "Yes"}}));
    t.First();
    EXPECT_FALSE(t.IsEmpty(T::PrintThis));
    EXPECT_FALSE(t.AsBoolean(T::PrintThis));
    // A cell that was never set reads back empty, while a stored 0 or false does not.
    EXPECT_TRUE(t.IsEmpty(T::ContactCounter));
    t.Next();
    EXPECT_EQ(t.AsText(T::Status), "On-line");
    EXPECT_EQ(t.AsText(T::CUACOneMinLevel), "1.25 \xC2\xB5V");
    EXPECT_EQ(t.AsText(T::DUBatteryMeanLevel), "5.859");
    EXPECT_EQ(t.AsInteger(T::ContactCounter), 12);
    EXPECT_FALSE(t.IsEmpty(T::NoContactCounter));
    EXPECT_TRUE(t.AsBoolean(T::PrintThis));
    EXPECT_TRUE(t.IsEmpty(T::CUACOneMaxLevel));
  }
  // The Paradox original is kept byte for byte under KeptParadoxTableName, with its companions. No
  // companions remain under the DelegateUnitContactTest2 name.
  EXPECT_EQ(FileBytes(Work(std::string(KeptParadoxTableName) + ".DB")), paradox);
  EXPECT_TRUE(fs::exists(Work(std::string(KeptParadoxTableName) + ".PX")));
  EXPECT_TRUE(fs::exists(Work(std::string(KeptParadoxTableName) + ".VAL")));
  EXPECT_FALSE(fs::exists(Work("DelegateUnitContactTest2.PX")));
  EXPECT_FALSE(fs::exists(Work("DelegateUnitContactTest2.VAL")));
}

TEST_F(DataModuleTest, ATableThatCannotBeOpenedIsNeitherOverwrittenNorDeleted) {
  {
    TDM1 module;
    ASSERT_TRUE(module.DataModuleCreate(work, program));
    module.TestTable.Insert();
    module.TestTable.SetInteger(T::SeatNumber, 8);
    ASSERT_TRUE(module.TestTable.Post());
  }
  const std::string table = FileBytes(Work(TestTableFile));
  {
    T holder;
    // The holder keeps the table open exclusively, so the module's open fails with "in use by
    // another program" and the file is left unchanged.
    ASSERT_TRUE(holder.Open(Work(TestTableFile), true));
    TDM1 module;
    EXPECT_FALSE(module.DataModuleCreate(work, program));
    EXPECT_EQ(module.ErrorText(),
              "The test table " + Work(TestTableFile).string() + " is in use by another program");
  }
  EXPECT_EQ(FileBytes(Work(TestTableFile)), table);

  // A 6000-byte file of 'z' is not overwritten by the template. It fails with "file is not a
  // database" and is left exactly as it was.
  WriteFile(Work(TestTableFile), std::string(6000, 'z'));
  TDM1 module;
  EXPECT_FALSE(module.DataModuleCreate(work, program));
  EXPECT_NE(module.ErrorText().find("file is not a database"), std::string::npos)
      << module.ErrorText();
  EXPECT_EQ(FileBytes(Work(TestTableFile)), std::string(6000, 'z'));
}

}  // namespace
}  // namespace vl
