#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempFolder.h"
#include "WholeFile.h"

namespace vl {
namespace {

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t FilesIn(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(WholeFile, ReplacesTheFileWithAModeAsAnyOther) {
  test::TempFolder folder;
  const std::filesystem::path file = folder.Path() / "room.json";
  ASSERT_EQ(WriteFileWhole(file, "old"), "");
  ASSERT_EQ(WriteFileWhole(file, "new text"), "");
  EXPECT_EQ(Read(file), "new text");
  EXPECT_EQ(FilesIn(folder.Path()), 1u);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(WholeFile, AFailureNamesTheFileAndTheReasonAndLeavesNothing) {
  test::TempFolder folder;
  const std::filesystem::path file = folder.Path() / "missing" / "room.json";
  const std::string error = WriteFileWhole(file, "text");
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "missing"));
}

// On a full disk the old file stays whole and no temporary file is left behind.
TEST(WholeFile, AFullDiskKeepsTheOldFile) {
  test::TempFolder folder;
  const std::filesystem::path disk = folder.Path() / "disk";
  std::filesystem::create_directory(disk);
  if (mount("vl-full", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
    GTEST_SKIP() << "mounting a small file system is not allowed here";
  struct Unmount {
    const std::filesystem::path& Disk;
    ~Unmount() { umount(Disk.c_str()); }
  } unmount{disk};
  const std::filesystem::path file = disk / "RoomLayout.json";
  ASSERT_EQ(WriteFileWhole(file, "{\"version\": 1}"), "");
  const std::string error = WriteFileWhole(file, std::string(1 << 20, 'x'));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_EQ(Read(file), "{\"version\": 1}");
  EXPECT_EQ(FilesIn(disk), 1u);
}

}  // namespace
}  // namespace vl
