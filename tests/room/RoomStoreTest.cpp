/*
 * Exercises saving and loading of a room layout and of the room of a finished test through files
 * in a temporary folder. Each test builds paths with File and may plant raw bytes with Write, then
 * checks several things. A save must read back unchanged, and a missing layout file must count as
 * no stored layout. A bad or unwritable file must fail with an error that starts with the native
 * path, while the layout already in memory stays as it was.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "../support/TempFolder.h"
#include "RoomStore.h"

namespace vl {
namespace {

class RoomStoreTest : public ::testing::Test {
 protected:
  // Joins the name to the temporary folder's path; an empty name gives the folder itself, which
  // the round-trip test lists to see that no stray file was left beside the saved one.
  QString File(const char* name) const {
    return QString::fromStdString((folder_.Path() / name).string());
  }
  // Overwrites the file with exactly these bytes; a fatal assertion inside this void helper only
  // returns from the helper, so the calling test keeps running if the open fails.
  void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A fixture member, so every test gets its own TempFolder object for its files.
  test::TempFolder folder_;
};

TEST_F(RoomStoreTest, ALayoutReadsBackAsItWasWritten) {
  RoomLayout layout;
  // Negative seat numbers, half-tile positions and a coordinate at 999 check that the file keeps
  // each of these exactly.
  layout.Replace({{1, {0, 0}}, {17, {3.5, 2}}, {-4, {999, 0.5}}});
  const QString path = File(RoomLayoutFileName);
  QString error;
  ASSERT_TRUE(SaveRoomLayout(path, layout, error)) << error.toStdString();
  RoomLayout read;
  ASSERT_TRUE(LoadRoomLayout(path, read, error)) << error.toStdString();
  EXPECT_EQ(read.Stored(), layout.Stored());
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(QDir(File("")).entryList(QDir::Files), QStringList{RoomLayoutFileName});
}

TEST_F(RoomStoreTest, AMissingFileIsTheAutomaticLayout) {
  RoomLayout layout;
  layout.Replace({{1, {0, 0}}});
  QString error;
  EXPECT_TRUE(LoadRoomLayout(File("none.json"), layout, error));
  EXPECT_FALSE(layout.IsStored());
}

TEST_F(RoomStoreTest, AFileThatIsNoLayoutIsReportedAndChangesNothing) {
  // Each case pairs file bytes with a fragment of the expected error: truncated JSON, an array
  // instead of an object, an unknown version, a fractional seat, a negative x, a missing x, and a
  // seat given twice.
  const std::pair<QByteArray, const char*> cases[] = {
      {"{\"version\":1,\"seats\":[{\"seat\":1,\"x\":0", "not a file of the room map ("},
      {"[1,2]", "not a room map file of this program"},
      {"{\"version\":2,\"seats\":[]}", "not a room map file of this program"},
      {"{\"version\":1,\"seats\":[{\"seat\":1.5,\"x\":0,\"y\":0}]}", "without a valid seat"},
      {"{\"version\":1,\"seats\":[{\"seat\":1,\"x\":-1,\"y\":0}]}", "without a valid seat"},
      {"{\"version\":1,\"seats\":[{\"seat\":1,\"y\":0}]}", "without a valid seat"},
      {"{\"version\":1,\"seats\":[{\"seat\":1,\"x\":0,\"y\":0},{\"seat\":1,\"x\":4,\"y\":0}]}",
       "seat 1 is placed twice"},
  };
  for (const auto& [bytes, why] : cases) {
    const QString path = File("bad.json");
    Write(path, bytes);
    RoomLayout layout;
    // A layout is stored before the load so the last check can tell that a failed load leaves it
    // untouched.
    layout.Replace({{5, {1, 1}}});
    QString error;
    EXPECT_FALSE(LoadRoomLayout(path, layout, error)) << bytes.toStdString();
    // Named as the system writes a path (backslashes on Windows).
  EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(path) + ": ")) << error.toStdString();
    EXPECT_TRUE(error.contains(why)) << error.toStdString();
    EXPECT_EQ(layout.Stored(), (RoomPlaces{{5, {1, 1}}}));
  }
}

// The room of a finished test reads back whole; its title names the test's end, the CU and the
// counts, and a file of an earlier version, which holds only the tiles, still gets one.
TEST_F(RoomStoreTest, TheRoomOfATestReadsBackWithItsTitle) {
  RoomOfTest room;
  room.Seats = {{3, 1003, {0x2e, 0x7d, 0x32}, false, "Seat 3\nPass"},
                {1, 1001, {1, 2, 3}, false, ""}};
  // In milliseconds; the title check below looks only at the start of the date it formats and at
  // the text after it.
  room.EndedAt = 1781000000123;
  room.CuSerial = "00123456";
  room.Verdicts = "Pass 1, Weak 0, Fail 0, Not tested 1";
  const QString path = File(RoomLastTestFileName);
  QString error;
  ASSERT_TRUE(SaveRoomOfTest(path, room, error)) << error.toStdString();
  RoomOfTest read;
  ASSERT_TRUE(LoadRoomOfTest(path, read, error)) << error.toStdString();
  ASSERT_EQ(read.Seats.size(), 2u);
  EXPECT_EQ(read.Seats[0].Seat, 3);
  EXPECT_EQ(read.Seats[0].Unit, 1003);
  EXPECT_TRUE(read.Seats[0].Fill == room.Seats[0].Fill);
  EXPECT_EQ(read.Seats[0].Tip, "Seat 3\nPass");
  EXPECT_EQ(read.EndedAt, room.EndedAt);
  const std::string title = RoomOfTestTitle(read);
  EXPECT_TRUE(title.starts_with("Test ended 2026-")) << title;
  EXPECT_TRUE(title.ends_with(", CU serial 00123456: Pass 1, Weak 0, Fail 0, Not tested 1"))
      << title;

  // A file holding only the tiles, with the fill as colour text and no end time, serial or counts,
  // still loads, and its title falls back to the fixed text.
  Write(path, R"({"version":1,"seats":[{"seat":1,"unit":1001,"fill":"#2e7d32"}]})");
  ASSERT_TRUE(LoadRoomOfTest(path, read, error)) << error.toStdString();
  EXPECT_EQ(read.Seats.size(), 1u);
  EXPECT_EQ(RoomOfTestTitle(read), "Last test");
}

TEST_F(RoomStoreTest, AWriteThatCannotBeMadeIsReported) {
  // The subfolder is never created, so the save cannot open its file and must fail with an error
  // that names the path.
  const QString path = File("missing/RoomLayout.json");
  RoomLayout layout;
  layout.Replace({{1, {2, 2}}});
  QString error;
  EXPECT_FALSE(SaveRoomLayout(path, layout, error));
  // Named as the system writes a path (backslashes on Windows).
  EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(path) + ": ")) << error.toStdString();
}

}  // namespace
}  // namespace vl
