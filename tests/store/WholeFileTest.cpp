/*
 * Checks WriteFileWhole and ReadFileWhole against real files. A write must replace the content,
 * leave only the target in its folder and give the file the mode any newly created file gets. A
 * failed write must return a message naming the path and the system's reason. On Linux, a full
 * tmpfs and seccomp filters that make write, sync, close or rename fail in a forked child must
 * each leave the old content and no extra file. Each test works in its own TempFolder, so no file
 * survives from one test into the next.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SmallDisk.h"
#include "SystemText.h"
#include "TempFolder.h"
#include "WholeFile.h"

namespace vl {
namespace {

// Reads in binary mode, so the bytes come back exactly as they were written and can be compared
// with them.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts every entry, files and folders alike; the tests expect 1, meaning no temporary file was
// left beside the target.
std::size_t FilesIn(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(WholeFile, ReplacesTheFileWithAModeAsAnyOther) {
  test::TempFolder folder;
  const std::filesystem::path file = folder.Path() / "room.json";
  ASSERT_EQ(WriteFileWhole(file, "old"), "");
  // The second write replaces an existing file rather than creating one, which is the case that
  // matters.
  ASSERT_EQ(WriteFileWhole(file, "new text"), "");
  EXPECT_EQ(Read(file), "new text");
  EXPECT_EQ(FilesIn(folder.Path()), 1u);
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The umask can only be read by setting it, so it is set to 0 and restored at once; with a mask
  // of 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
#endif
}

TEST(WholeFile, AFailureNamesTheFileAndTheReasonAndLeavesNothing) {
  test::TempFolder folder;
  // The parent folder "missing" does not exist, so the write fails at its first step.
  const std::filesystem::path file = folder.Path() / "missing" / "room.json";
  const std::string error = WriteFileWhole(file, "text");
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
#ifdef _WIN32
  // Windows reports a missing parent folder as ERROR_PATH_NOT_FOUND, so the system's own text for
  // that code is what the message must contain.
  const std::string reason = WindowsErrorText(ERROR_PATH_NOT_FOUND);
#else
  const std::string reason = "No such file or directory";
#endif
  EXPECT_NE(error.find(reason), std::string::npos) << error;
  // A failed write must not create the missing parent folder.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "missing"));
}

#ifndef _WIN32
// A full disk (a tmpfs) and failing system calls (seccomp) are Linux's own means.

// On a full disk the old file stays whole and no temporary file is left behind.
TEST(WholeFile, AFullDiskKeepsTheOldFile) {
  test::TempFolder folder;
  const std::filesystem::path disk = folder.Path() / "disk";
  const test::SmallDisk mounted(disk, "64k");
  // Mounting a tmpfs needs privileges; without them the test is skipped rather than failed.
  if (!mounted.Mounted()) GTEST_SKIP() << "mounting a small file system is not allowed here";
  const std::filesystem::path file = disk / "RoomLayout.json";
  ASSERT_EQ(WriteFileWhole(file, "{\"version\": 1}"), "");
  // 1 << 20 = 1048576 bytes cannot fit on the 64k disk, so some step of the write fails with
  // ENOSPC.
  const std::string error = WriteFileWhole(file, std::string(1 << 20, 'x'));
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_EQ(Read(file), "{\"version\": 1}");
  EXPECT_EQ(FilesIn(disk), 1u);
}

// The fault layer: in a child process, the kernel answers every call of one system call (on a
// descriptor above the standard ones, for those that take one) with `error`, through a seccomp
// filter. Returns what WriteFileWhole said there.
std::string WriteWithFailingCall(const std::filesystem::path& file, const std::string& bytes,
                                 std::vector<long> calls, bool onFilesOnly) {
  // The child's text must outlive its _exit and be seen by the parent; fork gives the child
  // private copies of ordinary memory, so one page of MAP_SHARED anonymous memory carries it back.
  constexpr std::size_t Size = 4096;
  void* shared = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return "no shared memory";
  auto* said = static_cast<char*>(shared);
  said[0] = '\0';
  const pid_t child = fork();
  if (child == 0) {
    // Every comparison below tests the accumulator, so the program starts by loading the system
    // call's number into it.
    std::vector<sock_filter> filter{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const long call : calls) {
      // Without the descriptor test, skipping 1 passes the RET. With it, skipping 3 passes the
      // argument load, the descriptor test and the RET, and lands on the reload of the number,
      // which changes nothing because the accumulator still holds it.
      const __u8 skip = onFilesOnly ? 3 : 1;  // past this call's instructions
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call), 0, skip));
      if (onFilesOnly) {
        // Loads the first 32 bits of the first argument, which is the descriptor for write and
        // close.
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)));
        // Descriptors 0, 1 and 2 jump past the RET and keep working, so the child's own output is
        // not disturbed.
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 1));
      }
      // The call is not run and returns -1 with errno EIO, which strerror renders as "Input/output
      // error".
      filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO));
      if (onFilesOnly)  // back to the call's number for the next comparison
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    }
    // Every call not listed is allowed.
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // An unprivileged process may install a filter only after PR_SET_NO_NEW_PRIVS. Exit code 3
    // marks a failed setup, which the parent reports as the raw wait status instead of a message.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
      _exit(3);
    const std::string error = WriteFileWhole(file, bytes);
    // Copies at most Size - 1 bytes. The anonymous page starts zero-filled, so the last byte stays
    // 0 and a longer message is cut off but still terminated.
    std::strncpy(said, error.c_str(), Size - 1);
    // _exit ends the forked copy without running exit handlers or the test framework's teardown a
    // second time.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Only a normal exit with 0 means the shared page holds the child's answer.
  std::string result = WIFEXITED(status) && WEXITSTATUS(status) == 0
                           ? std::string(said)
                           : "the child ended with " + std::to_string(status);
  munmap(shared, Size);
  return result;
}

// Sync and rename each list every system call that can perform that step. Write and close fail
// only on descriptors above 2, so the child's standard streams stay usable.
TEST(WholeFile, EveryFailingStepKeepsTheOldFileAndSaysWhy) {
  const struct {
    const char* Step;
    std::vector<long> Calls;
    bool OnFilesOnly;
  } steps[] = {
      {"write", {SYS_write}, true},
      {"sync", {SYS_fsync, SYS_fdatasync}, false},
      {"close", {SYS_close}, true},
      {"rename", {SYS_rename, SYS_renameat, SYS_renameat2}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Step);
    test::TempFolder folder;
    const std::filesystem::path file = folder.Path() / "RoomLayout.json";
    ASSERT_EQ(WriteFileWhole(file, "old"), "");
    const std::string error = WriteWithFailingCall(file, "new text", step.Calls, step.OnFilesOnly);
    // The whole message must be exactly the path, a colon and the system's text for EIO.
    EXPECT_EQ(error, file.string() + ": Input/output error");
    EXPECT_EQ(Read(file), "old");
    EXPECT_EQ(FilesIn(folder.Path()), 1u) << "no temporary file is left";
  }
}

#endif

TEST(WholeFile, ReadingIsBoundedAndNamesTheFile) {
  test::TempFolder folder;
  const std::filesystem::path file = folder.Path() / "plan.csv";
  ASSERT_EQ(WriteFileWhole(file, "seat,x,y\n1,0,0\n"), "");
  std::string bytes;
  EXPECT_EQ(ReadFileWhole(file, bytes), "");
  EXPECT_EQ(bytes, "seat,x,y\n1,0,0\n");
  // One byte past MaxTextFileBytes is enough to make the read refuse the file.
  ASSERT_EQ(WriteFileWhole(file, std::string(MaxTextFileBytes + 1, 'x')), "");
  EXPECT_EQ(ReadFileWhole(file, bytes),
            file.string() + ": larger than 10 MB, far more than a file of this kind holds");
  // A refused read leaves the caller's buffer with its previous content.
  EXPECT_EQ(bytes, "seat,x,y\n1,0,0\n") << "unchanged";
#ifndef _WIN32
  // /dev/zero never ends, so this passes only if the read stops at the 1 MB limit given as the
  // third argument.
  EXPECT_EQ(ReadFileWhole("/dev/zero", bytes, 1024 * 1024),
            "/dev/zero: larger than 1 MB, far more than a file of this kind holds");
#endif
  // A missing file is reported as the path followed by the system's reason.
  EXPECT_EQ(ReadFileWhole(folder.Path() / "none.csv", bytes),
            (folder.Path() / "none.csv").string() + ": No such file or directory");
}

}  // namespace
}  // namespace vl
