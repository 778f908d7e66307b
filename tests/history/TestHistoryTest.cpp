// The history archive: what it keeps, its list, delete, upgrade, refusals and crash safety.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "HistoryCompare.h"
#include "HistoryFixture.h"
#include "PathText.h"
#include "SmallDisk.h"
#include "TempFolder.h"

namespace vl {

// Compared field by field so a failure names what was lost.
static void ExpectSameTest(const ArchivedTest& a, const ArchivedTest& b) {
  // Compares every stored field so a lost or garbled one is named. Id is not compared here, so a
  // test made in memory can be matched against one read back; callers check Id on their own where
  // it matters.
  EXPECT_EQ(a.StartedAt, b.StartedAt);
  EXPECT_EQ(a.EndedAt, b.EndedAt);
  EXPECT_EQ(a.ProgramVersion, b.ProgramVersion);
  EXPECT_EQ(a.RunState, b.RunState);
  EXPECT_EQ(a.Identity.CuVersion, b.Identity.CuVersion);
  EXPECT_EQ(a.Identity.DuVersion16k, b.Identity.DuVersion16k);
  EXPECT_EQ(a.Identity.CuSerialNumber, b.Identity.CuSerialNumber);
  EXPECT_EQ(a.Identity.CuGeneration, b.Identity.CuGeneration);
  EXPECT_EQ(a.Settings.TestWhat, b.Settings.TestWhat);
  EXPECT_EQ(a.Settings.MaxTestTime, b.Settings.MaxTestTime);
  EXPECT_EQ(a.Settings.SampleCount, b.Settings.SampleCount);
  EXPECT_EQ(a.Settings.OfflineCount, b.Settings.OfflineCount);
  EXPECT_EQ(a.Settings.ReportTimeoutSeconds, b.Settings.ReportTimeoutSeconds);
  EXPECT_EQ(a.Settings.Raw, b.Settings.Raw);
  EXPECT_EQ(a.ElapsedTestTime, b.ElapsedTestTime);
  EXPECT_EQ(a.CuContactEstablished, b.CuContactEstablished);
  EXPECT_EQ(a.DuMeasurementsSupported, b.DuMeasurementsSupported);
  // Arrays are compared whole: one differing channel or step fails the line, and gtest prints both
  // arrays.
  EXPECT_EQ(a.CuChannelLevels, b.CuChannelLevels);
  EXPECT_EQ(a.MuteLevels, b.MuteLevels);
  EXPECT_EQ(a.MuteLevelsRead, b.MuteLevelsRead);
  EXPECT_EQ(a.CuSampled, b.CuSampled);
  EXPECT_EQ(a.RoomOnPaper, b.RoomOnPaper);
  // Each threshold is read through ThresholdValue and its name is printed on failure, so a
  // threshold the archive drops or swaps with another is named.
  for (ThresholdField field : ThresholdFields)
    EXPECT_EQ(ThresholdValue(a.Thresholds, field), ThresholdValue(b.Thresholds, field))
        << ThresholdName(field);
  // ASSERT rather than EXPECT: the loop below indexes b.Units with a's indices, so it must stop
  // here when the counts differ.
  ASSERT_EQ(a.Units.size(), b.Units.size());
  for (std::size_t i = 0; i < a.Units.size(); ++i) {
    const ResultRow& x = a.Units[i].Row;
    const ResultRow& y = b.Units[i].Row;
    // Every failure inside this iteration is labelled with the unit index, because seven levels
    // share the same messages.
    SCOPED_TRACE("unit " + std::to_string(i));
    EXPECT_EQ(x.SeatNumber, y.SeatNumber);
    EXPECT_EQ(x.DelegateUnitID, y.DelegateUnitID);
    EXPECT_EQ(x.UnitStatus, y.UnitStatus);
    EXPECT_EQ(x.LastResultCode, y.LastResultCode);
    EXPECT_EQ(x.ContactCount, y.ContactCount);
    EXPECT_EQ(x.NoContactCount, y.NoContactCount);
    EXPECT_EQ(x.AnsweredBy, y.AnsweredBy);
    // Both pointer arrays list the seven triples in the same order, so k picks the same level in x
    // and y. EXPECT_EQ on floats is exact equality, so a stored float must read back bit for bit.
    const VoltTriple* xs[] = {&x.CuAudio1, &x.CuAudio2, &x.CuAudio3, &x.CuData,
                              &x.DuAudio,  &x.DuData,   &x.Battery};
    const VoltTriple* ys[] = {&y.CuAudio1, &y.CuAudio2, &y.CuAudio3, &y.CuData,
                              &y.DuAudio,  &y.DuData,   &y.Battery};
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(xs[k]->Min, ys[k]->Min) << "level " << k;
      EXPECT_EQ(xs[k]->Max, ys[k]->Max) << "level " << k;
      EXPECT_EQ(xs[k]->Mean, ys[k]->Mean) << "level " << k;
    }
    EXPECT_EQ(x.Passes, y.Passes);
    EXPECT_EQ(a.Units[i].Verdict, b.Units[i].Verdict);
    EXPECT_EQ(a.Units[i].Reasons, b.Units[i].Reasons);
  }
}

namespace {

namespace fs = std::filesystem;
using test::MadeTest;

// Reads the whole file as raw bytes. It is used to prove that a refused file was left unchanged,
// byte for byte.
std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs SQL on its own raw connection, bypassing TestHistory, so a test can build files in formats
// TestHistory would never write. The ASSERT only returns from this helper; the calling test goes
// on.
void Sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(PathUtf8(file).c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Returns the first column of the first row, or -1 when opening, preparing or stepping fails.
// Finalizing a null statement and closing a null connection are harmless in SQLite, so the early
// failures need no separate clean-up.
std::int64_t Count(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  std::int64_t n = -1;
  if (sqlite3_open(PathUtf8(file).c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

// Each test gets a fresh archive under the program's file name in its own temporary folder.
class TestHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(history.Open(file)) << history.ErrorText(); }

  test::TempFolder folder;
  // folder is declared before file, so it is constructed first and folder.Path() is valid here.
  // Reordering the members would read an unconstructed folder.
  const fs::path file = folder.Path() / std::string(TestHistoryFile);
  TestHistory history;
};

TEST_F(TestHistoryTest, KeepsEveryTestWholeAndListsThemNewestFirst) {
  ArchivedTest older = MadeTest(5, 3, 1);
  ArchivedTest newer = MadeTest(4, 2, 2);
  // The newer test differs from the fixture in run state, DU support and one silent unit, so
  // losing any of these would show in ExpectSameTest.
  newer.RunState = TestFailed;
  newer.DuMeasurementsSupported = false;
  newer.Units[1].Row.Passes.clear();  // a unit that never answered
  newer.Units[1].Row.UnitStatus = UnitOffline;
  std::int64_t olderId = 0, newerId = 0;
  ASSERT_EQ(history.Archive(older, &olderId), "");
  ASSERT_EQ(history.Archive(newer, &newerId), "");
  EXPECT_LT(olderId, newerId);

  // Read back through a second connection, as the other program would.
  TestHistory reader;
  // The second argument false is the mode in which a missing file is not created, as the refusal
  // test shows with none.sqlite.
  ASSERT_TRUE(reader.Open(file, false)) << reader.ErrorText();
  const auto loaded = reader.Load(newerId);
  ASSERT_TRUE(loaded) << reader.ErrorText();
  EXPECT_EQ(loaded->Id, newerId);
  ExpectSameTest(*loaded, newer);
  ExpectSameTest(*reader.Load(olderId), older);

  // List is newest first, so index 0 is the newer test even though it was archived second.
  const auto list = reader.List();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  const ArchivedTestSummary& first = (*list)[0];
  EXPECT_EQ(first.Id, newerId);
  // MadeTest puts its serial argument into the CU serial, so the newer test, made with serial 2,
  // lists as CU 2.
  EXPECT_EQ(first.CuSerialNumber, 2u);
  EXPECT_EQ(first.RunState, TestFailed);
  EXPECT_EQ(first.Units, 4);
  EXPECT_EQ(first.EndedAt, newer.EndedAt);
  // Verdicts of the fixture go round pass, weak, fail, not tested.
  EXPECT_EQ((*list)[1].Verdicts.Text(), "Pass 2, Weak 1, Fail 1, Not tested 1");
  // The fixture sets verdict u % 4. The newer test's 4 units give 0 to 3, one of each; the older
  // test's 5 units give 0, 1, 2, 3, 0, so two passes.
  EXPECT_EQ(first.Verdicts.Text(), "Pass 1, Weak 1, Fail 1, Not tested 1");
}

TEST_F(TestHistoryTest, DeletesOneTestAndSaysWhenThereIsNone) {
  std::int64_t a = 0, b = 0;
  ASSERT_EQ(history.Archive(MadeTest(3, 1, 1), &a), "");
  ASSERT_EQ(history.Archive(MadeTest(3, 1, 2), &b), "");
  EXPECT_TRUE(history.Delete(a)) << history.ErrorText();
  // Once deleted, a test is reported missing by id, not reported as a general failure.
  EXPECT_FALSE(history.Load(a));
  EXPECT_EQ(history.ErrorText(), "There is no test " + std::to_string(a) + " in the test history.");
  // Deleting an absent id is an error with the same text, not a silent no-op.
  EXPECT_FALSE(history.Delete(a));
  EXPECT_EQ(history.ErrorText(), "There is no test " + std::to_string(a) + " in the test history.");
  ASSERT_EQ(history.List()->size(), 1u);
  EXPECT_EQ(history.Load(b)->Units.size(), 3u);
  // The seats of a deleted test go with it, and its id is never given again.
  EXPECT_EQ(Count(file, "SELECT count(*) FROM units WHERE test_id = " + std::to_string(a)), 0);
  std::int64_t c = 0;
  // The new id must lie above b, the highest id still present.
  ASSERT_EQ(history.Archive(MadeTest(1, 1, 3), &c), "");
  EXPECT_GT(c, b);
}

// A disk that cannot be written still lets an intact archive be read; keeping a test says why not.
TEST(TestHistoryReadOnly, AnArchiveOnADiskThatCannotBeWrittenIsRead) {
  test::TempFolder folder;
  const fs::path disk = folder.Path() / "disk";
  // The archive sits on a 1 MB file system that can later be made read-only. Hosts that forbid
  // mounting skip the test instead of failing it.
  const test::SmallDisk mounted(disk, "1m");
  if (!mounted.Mounted()) GTEST_SKIP() << "mounting a small file system is not allowed here";
  const fs::path file = disk / std::string(TestHistoryFile);
  const ArchivedTest kept = MadeTest(3, 2);
  std::int64_t id = 0;
  {
    // The writer lives in its own scope so its connection is closed before the disk becomes
    // read-only.
    TestHistory writer;
    ASSERT_TRUE(writer.Open(file)) << writer.ErrorText();
    ASSERT_EQ(writer.Archive(kept, &id), "");
  }
  ASSERT_TRUE(mounted.MakeReadOnly());
  TestHistory reader;
  ASSERT_TRUE(reader.Open(file, false)) << reader.ErrorText();
  ASSERT_EQ(reader.List()->size(), 1u);
  const auto loaded = reader.Load(id);
  ASSERT_TRUE(loaded) << reader.ErrorText();
  ExpectSameTest(*loaded, kept);
  // Open succeeds for reading, but archiving must fail with a non-empty reason.
  EXPECT_NE(reader.Archive(MadeTest(1, 1)), "");
}

// A damaged file: a test the search cannot find is not said to be missing. Here the page of the
// tests says it holds none, although its rows are still on it.
TEST_F(TestHistoryTest, ADamagedArchiveIsSaidToBeUnreadableNotEmpty) {
  std::int64_t id = 0;
  ASSERT_EQ(history.Archive(MadeTest(2, 1, 1), &id), "");
  ASSERT_EQ(history.Archive(MadeTest(2, 1, 2)), "");
  // The archive is closed so that only the raw edit below acts on the file.
  history.Close();
  // The root page of the tests table. SQLite numbers pages from 1, so it starts at byte (root - 1)
  // * pageSize; with root 2 and 4096-byte pages, byte 4096.
  const std::int64_t root = Count(file, "SELECT rootpage FROM sqlite_master WHERE name = 'tests'");
  const std::int64_t pageSize = Count(file, "PRAGMA page_size");
  {
    std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
    // In a SQLite b-tree page header, bytes 3 and 4 hold the cell count as a big-endian integer.
    // Two zero bytes make the page claim no rows while its rows stay in place.
    damage.seekp((root - 1) * pageSize + 3);  // the page's count of cells
    damage.write("\0\0", 2);
  }
  TestHistory reader;
  ASSERT_TRUE(reader.Open(file, false)) << reader.ErrorText();
  // The search finds nothing, yet the error must say the file is damaged, never that the test is
  // missing. Delete must say the same.
  EXPECT_FALSE(reader.Load(id));
  EXPECT_EQ(reader.ErrorText(),
            "The test history " + file.string() + " cannot be read: the file is damaged.");
  EXPECT_FALSE(reader.Delete(id));
  EXPECT_EQ(reader.ErrorText(),
            "The test history " + file.string() + " cannot be read: the file is damaged.");
}

TEST_F(TestHistoryTest, AnEmptyTestIsKept) {
  // A test with no units at all, such as one of the CU alone, must round-trip and list with a unit
  // count of 0.
  ArchivedTest onlyCu = MadeTest(0, 0);
  onlyCu.Settings.TestWhat = 2;
  std::int64_t id = 0;
  ASSERT_EQ(history.Archive(onlyCu, &id), "");
  ExpectSameTest(*history.Load(id), onlyCu);
  EXPECT_EQ(history.List()->front().Units, 0);
}

// The first schema had no verdicts; its tests read as not tested after the upgrade.
TEST(TestHistoryUpgrade, AVersionOneArchiveIsUpgradedAndKeepsItsTests) {
  test::TempFolder folder;
  const fs::path file = folder.Path() / "old.sqlite";
  // Builds the 21 level columns: seven levels, each with _min, _max and _mean, in the order the
  // units insert fills them.
  std::string levels;
  for (const char* l :
       {"cu_audio1", "cu_audio2", "cu_audio3", "cu_data", "du_audio", "du_data", "battery"})
    for (const char* p : {"_min", "_max", "_mean"}) levels += std::string(", ") + l + p + " REAL";
  std::string values;
  for (int i = 0; i < 21; ++i) values += ", " + std::to_string(0.5 + i);
  // The version one schema is written by hand with user_version 1 and the application id this
  // program checks. It is then opened through TestHistory, which must upgrade it.
  Sql(file,
      "PRAGMA application_id=1447839817; PRAGMA user_version=1;"
      "CREATE TABLE tests (id INTEGER PRIMARY KEY AUTOINCREMENT, started_at INTEGER, "
      "ended_at INTEGER, program_version TEXT, run_state INTEGER, cu_version INTEGER, "
      "du_version_7k INTEGER, du_version_8k INTEGER, du_version_16k INTEGER, cu_serial INTEGER, "
      "cu_generation INTEGER, test_what INTEGER, max_test_time INTEGER, elapsed_test_time "
      "INTEGER, samples INTEGER, report_timeout INTEGER, offline_count INTEGER, raw INTEGER, "
      "cu_contact INTEGER, du_supported INTEGER, cu_levels BLOB, mute_levels BLOB, "
      "unit_count INTEGER);"
      "CREATE TABLE units (test_id INTEGER, position INTEGER, seat INTEGER, unit_id INTEGER, "
      "status INTEGER, last_result INTEGER, contact INTEGER, no_contact INTEGER" +
          levels +
          ", passes BLOB, PRIMARY KEY (test_id, position)) WITHOUT ROWID;"
          "INSERT INTO tests VALUES (7, 1000, 2000, '0.0.9', 4, 301, 215, 0, 0, 42, 2, 1, 60, "
          "61, 4, 4, 4, 1, 1, 1, x'0a0b0c', x'01020304', 2);"
          "INSERT INTO units VALUES (7, 0, 3, 1003, 0, 0, 5, 1" +
          values +
          ", x'010000002a2b2c2d2e2f30');INSERT INTO units VALUES (7, 1, 4, 1004, 1, 6, 0, 4" +
          values + ", x'');");
  TestHistory history;
  ASSERT_TRUE(history.Open(file)) << history.ErrorText();
  const auto list = history.List();
  ASSERT_TRUE(list && list->size() == 1) << history.ErrorText();
  EXPECT_EQ(list->front().Verdicts.Text(), "Pass 0, Weak 0, Fail 0, Not tested 2");
  // Id 7 comes from the hand-written insert, which shows the upgrade keeps ids.
  const auto test = history.Load(7);
  ASSERT_TRUE(test) << history.ErrorText();
  EXPECT_EQ(test->ProgramVersion, "0.0.9");
  EXPECT_EQ(test->Identity.CuSerialNumber, 42u);
  EXPECT_EQ(test->CuChannelLevels[0], (std::array<std::uint32_t, 3>{10, 11, 12}));
  ASSERT_EQ(test->Units.size(), 2u);
  const ResultRow& row = test->Units[0].Row;
  EXPECT_EQ(row.SeatNumber, 3);
  EXPECT_EQ(row.CuAudio1.Min, 0.5f);
  EXPECT_EQ(row.Battery.Mean, 20.5f);
  EXPECT_EQ(row.Passes, (std::vector<PassLevels>{{1, {42, 43, 44, 45, 46, 47, 48}}}));
  EXPECT_EQ(test->Units[1].Row.UnitStatus, UnitOffline);
  EXPECT_EQ(test->Units[0].Verdict, Verdict::NotTested);
  // Version one stored no thresholds, so the upgraded test reads the default thresholds.
  EXPECT_EQ(test->Thresholds.WeakEmf, VerdictThresholds{}.WeakEmf);
  EXPECT_TRUE(test->Units[0].Reasons.empty());
  // Kept before the mute levels judged anything: printed again as they were judged.
  EXPECT_FALSE(test->MuteLevelsRead);
  // Columns that version one lacked read as these fixed values: every channel sampled, no room
  // drawing and no answering unit.
  EXPECT_EQ(test->CuSampled, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_EQ(test->RoomOnPaper, "");
  EXPECT_EQ(test->Units[1].Row.AnsweredBy, 0);
  // And it takes new tests with verdicts.
  ASSERT_EQ(history.Archive(MadeTest(4, 1)), "");
  EXPECT_EQ(history.List()->front().Verdicts.Text(), "Pass 1, Weak 1, Fail 1, Not tested 1");
}

// A file in the archive's place that is not this program's archive: refused with a reason that
// names it, and never written to.
TEST(TestHistoryRefusal, ADamagedForeignOrNewerFileIsLeftAsItIs) {
  test::TempFolder folder;
  const fs::path damaged = folder.Path() / "damaged.sqlite";
  // 4096 bytes of text make a file that SQLite rejects as not a database.
  std::ofstream(damaged, std::ios::binary) << std::string(4096, 'x');
  const fs::path foreign = folder.Path() / "foreign.sqlite";
  Sql(foreign, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine');");
  const fs::path newer = folder.Path() / "newer.sqlite";
  // The right application id with schema 9 makes an archive too new for this program to read.
  Sql(newer, "PRAGMA application_id=1447839817; PRAGMA user_version=9; CREATE TABLE t (x);");
  const struct {
    fs::path File;
    const char* Text;
  } cases[] = {{damaged, "cannot be opened: file is not a database"},
               {foreign, "is not a test history of this program"},
               {newer, "was written by a newer version (schema 9)"}};
  for (const auto& c : cases) {
    const std::string before = FileBytes(c.File);
    TestHistory history;
    EXPECT_FALSE(history.Open(c.File)) << c.File;
    EXPECT_NE(history.ErrorText().find(c.Text), std::string::npos) << history.ErrorText();
    EXPECT_NE(history.ErrorText().find(c.File.string()), std::string::npos) << history.ErrorText();
    // What the front ends say: two sentences, each ending with its full stop.
    const std::string said = HistoryUnavailableText(history);
    EXPECT_TRUE(said.ends_with(". Tests are not kept in the history until this is mended."))
        << said;
    EXPECT_EQ(said.find(".."), std::string::npos) << said;
    EXPECT_FALSE(history.IsOpen());
    EXPECT_NE(history.Archive(MadeTest(1, 1)), "");
    EXPECT_EQ(FileBytes(c.File), before) << c.File;
    // A refused file must not even get a write-ahead log beside it.
    EXPECT_FALSE(fs::exists(c.File.string() + "-wal")) << c.File;
  }
  TestHistory missing;
  // Opening a missing file in the mode that does not create fails and leaves no file behind.
  EXPECT_FALSE(missing.Open(folder.Path() / "none.sqlite", false));
  EXPECT_FALSE(fs::exists(folder.Path() / "none.sqlite"));
}

TEST_F(TestHistoryTest, OneProgramReadsWhileTheOtherWritesAndAWriterWaitsItsTurn) {
  ASSERT_EQ(history.Archive(MadeTest(2, 1, 1)), "");
  // The other program is in the middle of keeping a test.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(PathUtf8(file).c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock. The update and delete stay uncommitted, so the other
  // program is mid-write.
  ASSERT_EQ(sqlite3_exec(other,
                         "BEGIN IMMEDIATE; UPDATE tests SET cu_serial = 99; "
                         "DELETE FROM units;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  TestHistory reader;
  ASSERT_TRUE(reader.Open(file)) << reader.ErrorText();
  const auto list = reader.List();
  ASSERT_TRUE(list) << reader.ErrorText();
  // The reader sees the committed state: CU serial 1 from MadeTest's serial, and both units still
  // present.
  EXPECT_EQ(list->front().CuSerialNumber, 1u) << "not what is not yet committed";
  EXPECT_EQ(reader.Load(list->front().Id)->Units.size(), 2u);

  // The lock is released only after 200 ms. Archive succeeds only if it waits for the lock instead
  // of failing at once.
  std::thread commit([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(reader.Archive(MadeTest(2, 1, 2)), "") << "waits for the other's transaction";
  commit.join();
  sqlite3_close(other);
  // The rollback keeps the first test whole, and the reader's test is added, so the first
  // connection lists two.
  EXPECT_EQ(history.List()->size(), 2u);
}

// The tests that are in the file after a writer died: every one whole.
void ExpectOnlyWholeTests(const fs::path& file, std::size_t atMost) {
  TestHistory history;
  ASSERT_TRUE(history.Open(file)) << history.ErrorText();
  const auto list = history.List();
  ASSERT_TRUE(list) << history.ErrorText();
  EXPECT_LE(list->size(), atMost);
  for (const ArchivedTestSummary& s : *list) {
    const auto test = history.Load(s.Id);
    ASSERT_TRUE(test) << history.ErrorText();
    ExpectSameTest(*test, MadeTest(s.Units, 3, s.CuSerialNumber));
    // A partial test could list a smaller count that MadeTest would match, so the seat count is
    // checked against the child's 500.
    EXPECT_EQ(test->Units.size(), 500u);
  }
}

TEST(TestHistoryCrash, AWriterKilledWhileKeepingATestLeavesItWholeOrAbsent) {
  test::TempFolder folder;
  const fs::path file = folder.Path() / std::string(TestHistoryFile);
  {
    // With pause 300, the child stops after 300 progress calls once the tests row is in, so it
    // dies part-way through writing the seats.
    test::ChildProcess writer(HISTORY_CHILD, {"archive", file.string(), "500", "300"});
    ASSERT_EQ(writer.ReadLine(), "archiving");
    ASSERT_EQ(writer.ReadLine(), "paused") << "stopped among the seats";
    writer.Kill();
  }
  // That test was never committed, so the file must hold no test at all.
  ExpectOnlyWholeTests(file, 0);

  // Killed at random moments, in a seat, a commit or between tests.
  std::mt19937 random(20261217);
  for (int round = 0; round < 10; ++round) {
    test::ChildProcess writer(HISTORY_CHILD, {"loop", file.string(), "500"});
    ASSERT_EQ(writer.ReadLine(), "archiving");
    // Kills land between 0 and 80 ms after "archiving", in a seat, in a commit or between tests.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 80000));
    writer.Kill();
    ExpectOnlyWholeTests(file, 10'000);
  }
  // After all the kills the file must still take a whole new test, and the child must exit with 0.
  test::ChildProcess last(HISTORY_CHILD, {"archive", file.string(), "500"});
  EXPECT_EQ(last.ReadAll(), "archiving\ndone\n");
  EXPECT_EQ(last.Wait(), 0);
  ExpectOnlyWholeTests(file, 10'000);
}

// Seat 1 only before, seat 4 only after; seat 2 measured in both, seat 3 silent in the second.
TEST(CompareTests, GivesEachSeatsChangeInDbAndMarksSeatsOfOneTest) {
  // Converts a CU step to volts. Per the comments below, step 17 is 1000 uV and step 27 is 600 uV.
  const auto volts = [](int step) { return static_cast<float>(step * 0.01953125); };
  ArchivedTest before = MadeTest(3, 1);
  ArchivedTest after = MadeTest(4, 1);
  // Dropping the first unit leaves seats 2 to 4 in after, while before has seats 1 to 3.
  after.Units.erase(after.Units.begin());
  ResultRow& was = before.Units[1].Row;
  ResultRow& is = after.Units[0].Row;
  // 1000 uV to 600 uV is 20 * log10(600 / 1000), about -4.437 dB. The data channel moves the other
  // way by +4.437 dB.
  was.CuAudio1.Mean = volts(17);  // 1000 uV
  is.CuAudio1.Mean = volts(27);   // 600 uV
  was.CuData.Mean = volts(27);
  is.CuData.Mean = volts(17);
  was.CuAudio2.Mean = volts(3);  // above the calibrated range
  // Battery change is a plain difference in volts, not dB: 5.5 - 5.0 = +0.5.
  was.Battery.Mean = 5.0f;
  is.Battery.Mean = 5.5f;
  // Seat 3 did not answer in the second test, so it has no change on any level.
  after.Units[1].Row.ContactCount = 0;

  const auto seats = CompareTests(before, after);
  ASSERT_EQ(seats.size(), 4u);
  EXPECT_EQ(seats[0].SeatNumber, 1);
  EXPECT_TRUE(seats[0].A && !seats[0].B);
  EXPECT_EQ(seats[3].SeatNumber, 4);
  EXPECT_TRUE(!seats[3].A && seats[3].B);
  const SeatChange& two = seats[1];
  ASSERT_TRUE(two.A && two.B);
  ASSERT_TRUE(two.Change[0] && two.Change[3]);
  EXPECT_NEAR(*two.Change[0], -4.437, 0.001) << "weaker";
  EXPECT_NEAR(*two.Change[3], 4.437, 0.001) << "stronger";
  EXPECT_FALSE(two.Change[1]);
  EXPECT_NEAR(two.Change[BatteryLevel].value_or(0), 0.5, 1e-6);
  for (const auto& change : seats[2].Change) EXPECT_FALSE(change) << "no answer, no change";
  EXPECT_EQ(ChangeCellOf(seats[2], 0, 1).Text, "lost") << "heard before, never after";
  EXPECT_EQ(ChangeCellOf(seats[2], 0, 1).Direction, ChangeDirection::Worse);
  // Level 1 of seat 2 had no usable value before, so the cell shows "-" and not "lost".
  EXPECT_EQ(ChangeCellOf(two, 1, 1).Text, "-") << "no level before: nothing to lose";
  // The fixture gives seat 2 (u = 1) Weak in both tests, so one word is shown. Seat 1 (u = 0) is a
  // Pass with no later result.
  EXPECT_EQ(VerdictChangeText(two), "Weak");
  after.Units[0].Verdict = Verdict::Fail;
  EXPECT_EQ(VerdictChangeText(two), "Weak -> Fail");
  EXPECT_EQ(VerdictChangeText(seats[0]), "Pass -> -");

  // Within the noise a change is shown but not coloured; a change that shows as zero is never
  // negative; JSON numbers carry no plus sign.
  const struct {
    // Each row gives the level, raw change and noise, then the expected text, JSON number and
    // direction. dB levels show one decimal and the battery shows three.
    std::size_t Level;
    double Change;
    double NoiseDb;
    const char* Text;
    const char* Number;
    ChangeDirection Direction;
  } shown[] = {{0, -4.437, 1, "-4.4", "-4.4", ChangeDirection::Worse},
               {0, 0.9, 1, "+0.9", "0.9", ChangeDirection::Same},
               {0, 1.04, 1, "+1.0", "1.0", ChangeDirection::Same},
               {0, 1.06, 1, "+1.1", "1.1", ChangeDirection::Better},
               {0, -1.06, 1, "-1.1", "-1.1", ChangeDirection::Worse},
               {0, -0.04, 1, "0.0", "0.0", ChangeDirection::Same},
               {0, 0.06, 0, "+0.1", "0.1", ChangeDirection::Better},
               {0, 0.04, 0, "0.0", "0.0", ChangeDirection::Same},
               {BatteryLevel, 0.5, 1, "+0.500", "0.500", ChangeDirection::Better},
               {BatteryLevel, 0.002, 1, "+0.002", "0.002", ChangeDirection::Better},
               {BatteryLevel, -0.0004, 1, "0.000", "0.000", ChangeDirection::Same}};
  // Direction is judged on the shown value: 1.04 shows as 1.0, within noise 1, so Same, while 1.06
  // shows as 1.1, so Better. A change that shows as zero prints without a minus sign.
  for (const auto& c : shown) {
    EXPECT_EQ(ChangeText(c.Level, c.Change), c.Text) << c.Change;
    EXPECT_EQ(ChangeNumber(c.Level, c.Change), c.Number) << c.Change;
    EXPECT_EQ(DirectionOf(c.Level, c.Change, c.NoiseDb), c.Direction)
        << c.Change << " within " << c.NoiseDb;
  }

  // Without DU support, levels 4 to 6 give no change at all, while level 0 is still compared.
  after.DuMeasurementsSupported = false;
  const SeatChange withoutDu = CompareTests(before, after)[1];
  EXPECT_TRUE(withoutDu.Change[0]);
  for (std::size_t k = 4; k < 7; ++k) EXPECT_FALSE(withoutDu.Change[k]) << ComparedLevelNames[k];
}

}  // namespace
}  // namespace vl
