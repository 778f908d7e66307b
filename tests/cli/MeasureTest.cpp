// vlinstall-cli levels and measure against the simulated CU, in real time.
#include <gtest/gtest.h>

#include "CliTest.h"
#include "SteadySite.h"

namespace vl {
namespace {

sim::CuConfig Site() {
  sim::UnitConfig silent = test::SteadyUnit(4242);
  silent.AnswerProbability = 0;
  return test::SteadySite({test::SteadyUnit(777, 20), silent});
}

using Measure = CliTest;

// Zero noise leaves the queued readings as the only values sampled, so the expected statistics can
// be computed exactly from them.
TEST_F(Measure, LevelsSamplesTheFourChannels) {
  sim::CuConfig c = Site();
  c.Noise = {0, 0, 0, 0};
  Serve(c);
  // With --samples 2 the readings are consumed two per channel in channel order, and the mean is
  // truncated: channel 0 gives (10+13)/2 = 11.5 printed as 11, channel 1 gives 20.5 as 20, channel
  // 3 gives (40+42)/2 = 41.
  server->Cu().QueueReadings({{10, 0, 0, 0},
                              {13, 0, 0, 0},
                              {0, 20, 0, 0},
                              {0, 21, 0, 0},
                              {0, 0, 30, 0},
                              {0, 0, 31, 0},
                              {0, 0, 0, 40},
                              {0, 0, 0, 42}});
  // With --json the whole result is printed as one line ending in "\n", so the output is compared
  // whole rather than searched.
  const auto run = Cli({"levels", "--samples", "2", "--device", server->DevicePath(), "--json"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(
      run.Out,
      R"({"channels":[{"channel":0,"max":13,"min":10,"mean":11},)"
      R"({"channel":1,"max":21,"min":20,"mean":20},{"channel":2,"max":31,"min":30,"mean":30},)"
      R"({"channel":3,"max":42,"min":40,"mean":41}],"result":"ResultOk","link_retries":0})"
      "\n");
  // Even a plain levels run must end remote control and restore the groups it changed before
  // exiting.
  EXPECT_FALSE(server->Cu().RemoteControlActive());
  EXPECT_TRUE(server->Cu().GroupsRestored());
}

// Unit 4242 never answers (see Site), so it must still appear in the output with ResultNoAnswer
// and null fields, not be dropped or fail the run.
TEST_F(Measure, MeasuresEachUnitAndReportsOnesThatDoNotAnswer) {
  Serve(Site());
  const auto run = Cli({"measure", "777", "4242", "--device", server->DevicePath(), "--json"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  // The steady unit gives the same value on every sample, so max, min and mean agree in each
  // statistics object.
  const std::string stats90 = R"({"max":90,"min":90,"mean":90})";
  EXPECT_EQ(
      run.Out,
      R"({"units":[{"unit":777,"result":"ResultOk","channels":[)" + stats90 +
          R"(,{"max":91,"min":91,"mean":91},{"max":92,"min":92,"mean":92},)"
          R"({"max":93,"min":93,"mean":93}],"battery":{"max":200,"min":200,"mean":200},)"
          R"("audio":{"max":102,"min":102,"mean":102},"data":{"max":112,"min":112,"mean":112}},)"
          R"({"unit":4242,"result":"ResultNoAnswer","channels":[null,null,null,null],)"
          R"("battery":null,"audio":null,"data":null}],"link_retries":0})"
          "\n");
  // Before each unit: the acknowledgement and the mode reset to every unit.
  std::vector<std::uint8_t> firsts;
  // Requests whose first byte is 0x27 or 0x29 are left out, so the positions checked below count
  // only the remaining requests.
  for (const auto& e : server->Cu().Log())
    if (e.Kind == sim::Traffic::Request && e.Payload[0] != 0x27 && e.Payload[0] != 0x29)
      firsts.push_back(e.Payload[0]);
  ASSERT_GE(firsts.size(), 14u);
  // The three requests after the twelfth counted one must start with these bytes in this order; a
  // change in what the CLI sends first per unit shifts these positions.
  EXPECT_EQ(std::vector<std::uint8_t>(firsts.begin() + 12, firsts.begin() + 15),
            (std::vector<std::uint8_t>{0x09, 0x01, 0x49}))
      << "after the 12 frames of remote control of a CU 2.13";
  EXPECT_FALSE(server->Cu().RemoteControlActive());
}

// Cli's second argument sends SIGINT 1500 ms after start, so the interrupt lands during the first
// unit's measurement.
TEST_F(Measure, CtrlCReleasesTheCuAndExits130) {
  Serve(Site());
  const auto run = Cli({"measure", "777", "--device", server->DevicePath(), "--json"}, 1500);
  EXPECT_EQ(run.Exit, 130) << run.Err;
  // Exit 130 (128 plus SIGINT) still prints the JSON, holding only the units finished so far.
  EXPECT_EQ(run.Out, "{\"units\":[],\"link_retries\":0}\n") << "the units measured so far: none";
  EXPECT_FALSE(server->Cu().RemoteControlActive());
  EXPECT_TRUE(server->Cu().GroupsRestored());
  const auto log = server->Cu().Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(std::vector<std::uint8_t>(log.end()[-2].Payload), (std::vector<std::uint8_t>{0x28, 0}))
      << "the leave command is the last request";
  bool modeReset = false;
  // Only the last 26 entries are searched, so the mode reset must come near the end of the
  // traffic, just before the leave command.
  for (std::size_t i = log.size() - 26; i < log.size(); ++i)
    modeReset |= log[i].Payload == std::vector<std::uint8_t>{0x01, 0, 1};
  EXPECT_TRUE(modeReset) << "the unit is told to stop transmitting before the CU is released";
}

TEST_F(Measure, UsageErrors) {
  const struct {
    std::vector<std::string> Args;
    std::string Says;
  } cases[] = {
      {{"measure"}, "name at least one UNIT_ID"},
      {{"measure", "16777216"}, "UNIT_ID takes a whole number from 1 to 16777215"},
      {{"measure", "0"}, "UNIT_ID takes a whole number"},
      {{"levels", "--samples", "21"}, "--samples takes a whole number from 1 to 20"},
      {{"levels", "7"}, "unexpected argument 7"},
  };
  for (const auto& c : cases) {
    const auto run = Cli(c.Args);
    // Every malformed command line exits 2, and the message only has to contain the expected
    // words.
    EXPECT_EQ(run.Exit, 2);
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace vl
