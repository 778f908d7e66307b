/*
 * These tests feed site text through ParseSite and a real file through LoadSiteFile, and they
 * check the units that DemoUnits makes. The Parse helper wraps a string in a stream under the name
 * "hall.txt". A good parse fills the noise levels, the mute levels and a unit list that replaces
 * the earlier one. A bad line yields an error that starts with "file:line: " and leaves the config
 * as it was. The demo units are checked against DemoNoise, for distinct addresses and for giving
 * the same levels on every call.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "SiteFile.h"

namespace vl::sim {
namespace {

// The name "hall.txt" is what the bad-line test expects at the start of every error message.
bool Parse(const std::string& text, CuConfig& config, std::string* error) {
  std::istringstream in(text);
  return ParseSite(in, "hall.txt", config, error);
}

TEST(SiteFile, ReadsUnitsWithTheirOptionsAndTheCuLevels) {
  // The text uses a comment line, a blank line, a trailing comment, a tab separator, leading
  // spaces and a CRLF ending, so one parse covers each of them. The unit lines carry an address
  // and seven numbers, and the options come after those.
  const std::string text =
      "# hall\n"
      "\n"
      "noise 10 11 12 13   # quiet\n"
      "mute\t70 71 72 73\n"
      "1001 200 190 180 170 150 140 210\n"
      "  1002 100 101 102 103 90 80 150 delay=300 answer=0.25 as=1003 absent\r\n";
  CuConfig config;
  // Five demo units are set first, so the size check below can show that the site's two units
  // replace them and are not appended.
  config.Units = DemoUnits(5);
  std::string error;
  ASSERT_TRUE(Parse(text, config, &error)) << error;
  EXPECT_EQ(config.Noise, (Levels{10, 11, 12, 13}));
  EXPECT_EQ(config.MuteLevels, (Levels{70, 71, 72, 73}));
  ASSERT_EQ(config.Units.size(), 2u) << "the site's units replace the earlier ones";

  const UnitConfig& plain = config.Units[0];
  EXPECT_EQ(plain.Address, 1001u);
  // From "1001 200 190 180 170 150 140 210", the four numbers after the address are the CU levels,
  // then come audio 150, data 140 and battery 210.
  EXPECT_EQ(plain.CuLevels, (Levels{200, 190, 180, 170}));
  EXPECT_EQ(plain.AudioLevel, 150);
  EXPECT_EQ(plain.DataLevel, 140);
  EXPECT_EQ(plain.Battery, 210);
  // A unit line without options keeps the UnitConfig default delay, an answer probability of 1.0
  // and Present true.
  EXPECT_EQ(plain.ReportDelay, UnitConfig{}.ReportDelay);
  EXPECT_EQ(plain.AnswerProbability, 1.0);
  EXPECT_TRUE(plain.Present);

  const UnitConfig& special = config.Units[1];
  EXPECT_EQ(special.ReportDelay, 300u);
  EXPECT_EQ(special.AnswerProbability, 0.25);
  EXPECT_EQ(special.AnswersAs, 1003u);
  EXPECT_FALSE(special.Present);
}

TEST(SiteFile, ABadLineNamesTheFileAndLine) {
  const struct {
    std::string Line;
    std::string Message;
  } cases[] = {
      {"hall 1 2 3 4", "'hall' is neither"},
      {"0 1 2 3 4 5 6 7", "is neither"},
      {"16777216 1 2 3 4 5 6 7", "is neither"},
      {"1001 1 2 3 4 5 6", "a unit needs"},
      {"1001 1 2 3 256 5 6 7", "a unit needs"},
      {"1001 1 2 3 4 5 6 -7", "a unit needs"},
      {"1001 1 2 3 4 5 6 7 delay=60001", "delay must be"},
      {"1001 1 2 3 4 5 6 7 delay=", "delay must be"},
      {"1001 1 2 3 4 5 6 7 answer=1.5", "answer must be"},
      {"1001 1 2 3 4 5 6 7 as=0", "as must be"},
      {"1001 1 2 3 4 5 6 7 loud", "unknown unit option 'loud'"},
      {"noise 1 2 3", "noise needs four levels"},
      {"mute 1 2 3 4 5", "mute needs four levels"},
      {"1000 1 2 3 4 5 6 7", "unit 1000 is already on line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    CuConfig config;
    // These noise levels are set beforehand, so the test can see that a failed parse left them
    // untouched.
    config.Noise = {1, 1, 1, 1};
    std::string error;
    EXPECT_FALSE(Parse("# site\n1000 1 2 3 4 5 6 7\n\n" + c.Line + "\n2000 1 2 3 4 5 6 7\n", config,
                       &error));
    EXPECT_EQ(error.rfind("hall.txt:4: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.Message), std::string::npos) << error;
    EXPECT_TRUE(config.Units.empty()) << "nothing is taken from a bad file";
    EXPECT_EQ(config.Noise, (Levels{1, 1, 1, 1}));
  }
}

// DEMO_SITE_PATH comes from the build. A missing file fails, with its path in the message.
TEST(SiteFile, TheSampleSiteLoadsAndAMissingFileIsNamed) {
  CuConfig config;
  std::string error;
  ASSERT_TRUE(LoadSiteFile(DEMO_SITE_PATH, config, &error)) << error;
  EXPECT_GE(config.Units.size(), 4u);

  EXPECT_FALSE(LoadSiteFile("/nonexistent/site.txt", config, &error));
  EXPECT_NE(error.find("/nonexistent/site.txt"), std::string::npos) << error;
}

TEST(SiteFile, DemoUnitsAreDistinctRepeatableAndStrongerThanTheNoise) {
  const std::vector<UnitConfig> units = DemoUnits(200);
  std::set<std::uint32_t> addresses;
  std::set<std::uint8_t> levels;
  for (const UnitConfig& unit : units) {
    addresses.insert(unit.Address);
    for (std::size_t channel = 0; channel < 4; ++channel) {
      // A stronger signal is a lower step.
      EXPECT_LT(unit.CuLevels[channel] + 20, DemoNoise[channel]);
      levels.insert(unit.CuLevels[channel]);
    }
    EXPECT_LT(unit.AudioLevel, DemoNoise[0]);
    EXPECT_LT(unit.DataLevel, DemoNoise[3]);
    EXPECT_TRUE(unit.Present);
  }
  EXPECT_EQ(addresses.size(), units.size());
  EXPECT_EQ(*addresses.begin(), 1001u);
  // More than 20 distinct CU levels among the 800 show that the levels vary from unit to unit and
  // are not one constant.
  EXPECT_GT(levels.size(), 20u) << "the units differ";
  const std::vector<UnitConfig> again = DemoUnits(200);
  // A second call yields the same levels, so the units do not depend on a changing seed.
  for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(again[i].CuLevels, units[i].CuLevels);
}

}  // namespace
}  // namespace vl::sim
