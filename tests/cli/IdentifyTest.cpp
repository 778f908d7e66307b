// vlinstall-cli identify as a user runs it, against the simulated CU.
#include <gtest/gtest.h>

#include <fstream>

#include "CliTest.h"

namespace vl {
namespace {

// RunIdentify takes its arguments by value and puts "identify" in front, so the cases list only
// options.
class Identify : public CliTest {
 protected:
  test::ProgramRun RunIdentify(std::vector<std::string> args) {
    args.insert(args.begin(), "identify");
    return Cli(args);
  }
};

// Versions print as hundredths, so 118 becomes "1.18" and 206 becomes "2.06". The serial 771 is
// padded to eight digits. At 1.18 the CU is generation 1 and the 8k and 16k unit versions are
// null. At 3.00 it is generation 2, the zero 8k version shows "- - -", and 310 shows "3.10".
TEST_F(Identify, PrintsTheIdentityAsJsonAndReleasesTheCu) {
  const struct {
    std::uint16_t Version;
    std::uint16_t Du8k;
    std::string Expected;
  } cases[] = {
      {118, 0,
       R"({"cu_version":"1.18","du_version_7k":"2.06","du_version_8k":null,"du_version_16k":null,)"
       R"("cu_serial":"00000771","cu_generation":1,"result":"ResultOk","link_retries":0})"},
      {300, 0,
       R"({"cu_version":"3.00","du_version_7k":"2.06","du_version_8k":"- - -","du_version_16k":"3.10",)"
       R"("cu_serial":"00000771","cu_generation":2,"result":"ResultOk","link_retries":0})"},
  };
  for (const auto& c : cases) {
    sim::CuConfig config;
    config.CuVersion = c.Version;
    config.DuVersion7k = 206;
    config.DuVersion8k = c.Du8k;
    config.DuVersion16k = 310;
    config.SerialNumber = 771;
    // Serve replaces the server, so each case talks to a fresh simulator.
    Serve(config);
    const auto run = RunIdentify({"--device", server->DevicePath(), "--json"});
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out, c.Expected + "\n");
    // A finished identify must leave the CU out of remote control with its groups restored.
    EXPECT_FALSE(server->Cu().RemoteControlActive());
    EXPECT_TRUE(server->Cu().GroupsRestored());
  }
}

// With no --device, the port comes from ComPortDevice as the window program saved it, and the
// default simulator reports firmware 2.13 in the plain-text output.
TEST_F(Identify, UsesTheSavedPortDevice) {
  Serve({});
  SaveSettings({{"ComPortDevice", server->DevicePath()}});
  const auto run = RunIdentify({});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_NE(run.Out.find("CU firmware version:     2.13"), std::string::npos) << run.Out;
}

// A silent CU with --offline 1 gives exit 4 and a JSON failure naming the device. A port that
// cannot be opened gives exit 3. Out-of-range values and unknown or conflicting options give exit
// 2. The message may be on either stream, so both are searched.
TEST_F(Identify, FailuresHaveTheirExitStatus) {
  sim::CuConfig silent;
  silent.Faults.Silent = true;
  Serve(silent);
  const struct {
    std::vector<std::string> Args;
    int Exit;
    std::string Says;
  } cases[] = {
      {{"--device", server->DevicePath(), "--offline", "1", "--json"},
       4,
       R"("result":"ResultFailed","error":"No contact with the Central Unit ()" +
           server->DevicePath() + ")\",\"link_retries\":0}"},
      {{"--device", "/dev/no-such-port", "--json"}, 3, "Cannot use selected Com-port!"},
      {{"--offline", "21"}, 2, "--offline takes a whole number from 1 to 20"},
      {{"--port", "2", "--device", "/dev/null"}, 2, "exclude each other"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--retries", "4"}, 2, "--retries takes a whole number from 0 to 3"},
  };
  for (const auto& c : cases) {
    const auto run = RunIdentify(c.Args);
    EXPECT_EQ(run.Exit, c.Exit) << run.Out << run.Err;
    EXPECT_NE((run.Out + run.Err).find(c.Says), std::string::npos) << run.Out << run.Err;
  }
}

// A damaged reply is asked again, as often as --retries allows, and counted in the JSON; on a
// serial line and over TCP alike.
TEST_F(Identify, ResendsADamagedReplyAsOftenAsAllowed) {
  const struct {
    std::string Retries;
    int Exit;
    std::string Says;
    bool Tcp;
  } cases[] = {{"2", 0, R"("result":"ResultOk","link_retries":1})", false},
               {"0", 4, R"("error":"No contact with the Central Unit ()", false},
               {"2", 0, R"("result":"ResultOk","link_retries":1})", true},
               {"0", 4, R"("error":"No contact with the Central Unit ()", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tcp ? "over TCP" : "on a serial line");
    sim::CuConfig config;
    // Only the first reply is damaged. With 2 retries one resend succeeds and link_retries is 1;
    // with 0 the run ends with no contact, exit 4.
    config.Faults.CorruptNext = 1;  // the reply to the first frame
    Serve(config, c.Tcp);
    const auto run = RunIdentify(
        {"--device", server->DevicePath(), "--offline", "1", "--retries", c.Retries, "--json"});
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    // On failure the error text ends with the device path and a closing parenthesis, which is
    // known only once the server runs.
    const std::string says = c.Exit == 0 ? c.Says : c.Says + server->DevicePath() + ")";
    EXPECT_NE(run.Out.find(says), std::string::npos) << run.Out;
  }
}

// A restore write the CU refuses, of a group identify never changed: the others and the leave
// still go, and nothing stays changed, so nothing is named and the exit status is 0.
TEST_F(Identify, ARefusedWriteOfAnUnchangedGroupLeavesNothingChanged) {
  Serve({});
  sim::FaultSettings refuse;
  refuse.Ignored = {0x0C};
  // SetFaults changes the simulator that is already serving, before the program starts.
  server->Cu().SetFaults(refuse);
  const auto run =
      RunIdentify({"--device", server->DevicePath(), "--offline", "1", "--retries", "0"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  // Standard error stays empty because no group is left changed that would need naming.
  EXPECT_EQ(run.Err, "");
  EXPECT_FALSE(server->Cu().RemoteControlActive()) << "the other writes and the leave went on";
  EXPECT_TRUE(server->Cu().GroupsRestored());
}

}  // namespace
}  // namespace vl
