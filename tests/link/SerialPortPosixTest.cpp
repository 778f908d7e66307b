// The termios port's own open errors, on Linux devices and files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "TempFolder.h"
#include "commthrd.h"

namespace vl {
namespace {

// Every open error names the device and the reason; a file that is no terminal is not taken
// for a port in use.
TEST(SercommPort, OpenErrorsNameTheDeviceAndTheReason) {
  test::TempFolder folder;
  const std::string file = (folder.Path() / "plain-file").string();
  std::ofstream(file) << "x";
  const struct {
    std::string Path;
    std::string Text;
  } cases[] = {{"/dev/does-not-exist", "/dev/does-not-exist: No such file or directory"},
               {"/dev/null", "/dev/null: not a serial device"},
               {file, file + ": not a serial device"}};
  for (const auto& c : cases) {
    sercomm link;
    link.PortDevice = c.Path;
    link.Start();
    EXPECT_EQ(link.SetPortOpen(true), 2);
    EXPECT_EQ(link.OpenErrorText(), c.Text);
    EXPECT_FALSE(link.PortRunning());
  }
  EXPECT_EQ(DeviceForPortNumber(12), "/dev/ttyS11");
}

TEST(SercommPort, APermissionErrorSaysHowToGetAccess) {
  test::TempFolder folder;
  const std::string file = (folder.Path() / "locked").string();
  std::ofstream(file) << "x";
  chmod(file.c_str(), 0);
  const auto check = [&] {
    SerialPort::OpenError error = SerialPort::OpenError::None;
    std::string message;
    return OpenSerialPort(file, error, message) == nullptr &&
           error == SerialPort::OpenError::Denied &&
           message == file +
                          ": Permission denied; the user must be allowed to use serial devices "
                          "(on Debian: a member of the dialout group)";
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(check());
    return;
  }
  // Root may open anything: look as an ordinary user does.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && check() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vl
