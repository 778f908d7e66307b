// The vlsim program run as a person or a script runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "PtyClient.h"
#include "SimulatedCu.h"
#include "commthrd.h"

// The POSIX environment is declared here so that the spawned vlsim inherits the test's
// environment.
extern char** environ;

namespace vl::sim {
namespace {

// The built program at VLSIM_PATH runs as a child, with its standard output and error on pipes.
// The destructor kills the child and reaps it if Finish has not already done so.
class Vlsim {
 public:
  explicit Vlsim(std::vector<std::string> args) {
    // argv[0] is the program's path. The argv pointers point into args, which lives until the
    // constructor returns, after posix_spawn.
    args.insert(args.begin(), VLSIM_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptors 1 and 2 become the pipes' write ends and the read ends are closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    if (posix_spawn(&pid_, VLSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends, so reads see end of file once the child has gone.
    // ErrorOutput's loop ends only then.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Vlsim() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // The first line on standard output, waiting up to `ms` for it.
  std::string FirstLine(int ms) {
    std::string line;
    char c = 0;
    pollfd p{out_, POLLIN, 0};
    while (poll(&p, 1, ms) > 0 && read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Sends `signal` (none: 0) and returns the exit code, or -1 when it did not exit normally.
  int Finish(int signal = 0) {
    if (signal) kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    // pid_ is set to -1 so that the destructor does not signal a process that has already been
    // reaped.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string ErrorOutput() {
    std::string text;
    char buffer[256];
    // This blocks until end of file, so call it after Finish.
    for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

class VlsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vlsim-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in the pattern in place, so the pattern then holds the new
    // directory's name.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string dir;
};

TEST_F(VlsimTest, PrintsTheDeviceFirstServesItAndCleansUpOnSigterm) {
  const std::string link = dir + "/cu";
  // The link already points at a missing device, so vlsim has to replace it.
  ASSERT_EQ(symlink("/dev/gone", link.c_str()), 0) << "a stale link from an earlier run";
  Vlsim vlsim({"--units", "3", "--cu-version", "300", "--held-reports", "1", "--link", link});
  const std::string device = vlsim.FirstLine(5000);
  // The first output line is the pty path, and the link must now point at it.
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  EXPECT_EQ(std::filesystem::read_symlink(link), device);

  Client client(link);
  ASSERT_TRUE(client.IsOpen());
  std::optional<LinkFrame> reply = client.Request(0, {0x05});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(DataOf(*reply).size(), 13u);
  EXPECT_EQ(DataOf(*reply)[1], 0x2C) << "version 3.00";
  reply = client.Request(0, {0x29});
  ASSERT_TRUE(reply.has_value());
  // With --held-reports 1, the 0x29 request is answered from HeldReportAddress and not from
  // address 0.
  EXPECT_EQ(reply->Address, HeldReportAddress);

  EXPECT_EQ(vlsim.Finish(SIGTERM), 0);
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed at exit";
}

// On a TCP port, as a serial device server: the link opens tcp:ADDRESS:PORT as its device.
TEST_F(VlsimTest, ServesATcpPort) {
  // Port 0 leaves the choice to the system, and the printed device line gives the address and the
  // port in use.
  Vlsim vlsim({"--units", "2", "--serial", "4242", "--tcp", "0"});
  const std::string device = vlsim.FirstLine(5000);
  ASSERT_EQ(device.rfind("tcp:127.0.0.1:", 0), 0u) << device;
  // The sercomm link opens the printed "tcp:" string as its device, and the identity's serial
  // number echoes --serial.
  sercomm link;
  link.PortDevice = device;
  link.Start();
  ASSERT_EQ(link.SetPortOpen(true), 0) << link.OpenErrorText();
  ASSERT_EQ(link.EnterRemoteControl(), ResultOk);
  EXPECT_EQ(link.Identity().CuSerialNumber, 4242u);
  EXPECT_EQ(link.LeaveRemoteControl(), ResultOk);
  link.SetPortOpen(false);
  EXPECT_EQ(vlsim.Finish(SIGINT), 0);
}

// --run: the CU is served while the program runs, and vlsim ends with it, with its status.
TEST_F(VlsimTest, EndsWithTheProgramItRuns) {
  const struct {
    std::vector<std::string> Program;
    int Status;
  } cases[] = {
      {{"sh", "-c", "exit 3"}, 3},
      // The program gets the signals vlsim waits for, as from a shell.
      {{"sh", "-c", "kill -TERM $$; sleep 20"}, 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Program.back());
    std::vector<std::string> args = {"--units", "1", "--tcp", "0", "--run"};
    args.insert(args.end(), c.Program.begin(), c.Program.end());
    Vlsim vlsim(args);
    EXPECT_EQ(vlsim.FirstLine(5000).rfind("tcp:127.0.0.1:", 0), 0u);
    EXPECT_EQ(vlsim.Finish(), c.Status);
  }
  // Even when the program is missing, the device line comes first, and then vlsim exits with 1 and
  // names the program.
  Vlsim missing({"--units", "1", "--tcp", "0", "--run", dir + "/no-such-program"});
  EXPECT_EQ(missing.FirstLine(5000).rfind("tcp:", 0), 0u);
  EXPECT_EQ(missing.Finish(), 1);
  EXPECT_NE(missing.ErrorOutput().find(dir + "/no-such-program: No such file"), std::string::npos);
}

TEST_F(VlsimTest, UsageErrorsExitWithTwoAndSayWhy) {
  const std::string badSite = dir + "/site.txt";
  std::ofstream(badSite) << "1001 1 2 3 4 5 6 7\nnoise 1\n";
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{"--units", "many"}, "bad value 'many' for --units"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--drop-rate", "1.5"}, "bad value '1.5' for --drop-rate"},
      {{"--seed"}, "--seed needs a value"},
      {{"--site", badSite}, badSite + ":2: noise needs four levels"},
      {{"--site", badSite, "--units", "2"}, "exclude each other"},
      {{"--units", "2", "--dead", "1005"}, "--dead: '1005' is not a unit"},
      {{"--tcp", "localhost:http"}, "bad value 'localhost:http' for --tcp"},
      {{"--tcp", "4001", "--link", dir + "/cu"}, "--tcp and --link exclude each other"},
      {{"--units", "2", "--run"}, "--run needs a program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    Vlsim vlsim(c.Args);
    // On a usage error no device line is printed, so FirstLine gets end of file and returns empty
    // once vlsim exits.
    EXPECT_EQ(vlsim.FirstLine(5000), "") << "no device is offered";
    EXPECT_EQ(vlsim.Finish(), 2);
    EXPECT_NE(vlsim.ErrorOutput().find(c.Message), std::string::npos);
  }
}

}  // namespace
}  // namespace vl::sim
