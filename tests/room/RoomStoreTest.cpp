#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "../support/TempFolder.h"
#include "RoomStore.h"

namespace vl {
namespace {

class RoomStoreTest : public ::testing::Test {
 protected:
  QString File(const char* name) const {
    return QString::fromStdString((folder_.Path() / name).string());
  }
  void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  test::TempFolder folder_;
};

TEST_F(RoomStoreTest, ALayoutReadsBackAsItWasWritten) {
  RoomLayout layout;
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
    layout.Replace({{5, {1, 1}}});
    QString error;
    EXPECT_FALSE(LoadRoomLayout(path, layout, error)) << bytes.toStdString();
    EXPECT_TRUE(error.startsWith(path + ": ")) << error.toStdString();
    EXPECT_TRUE(error.contains(why)) << error.toStdString();
    EXPECT_EQ(layout.Stored(), (RoomPlaces{{5, {1, 1}}}));
  }
}

TEST_F(RoomStoreTest, AWriteThatCannotBeMadeIsReported) {
  const QString path = File("missing/RoomLayout.json");
  RoomLayout layout;
  layout.Replace({{1, {2, 2}}});
  QString error;
  EXPECT_FALSE(SaveRoomLayout(path, layout, error));
  EXPECT_TRUE(error.startsWith(path + ": ")) << error.toStdString();
}

}  // namespace
}  // namespace vl
