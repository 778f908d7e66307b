// The simulated CU answered directly, without a line in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "SimulatedCu.h"

namespace vl::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two units built by Unit with the same levels; only their addresses differ.
constexpr std::uint32_t UnitA = 1001;
constexpr std::uint32_t UnitB = 1004;

// Stands still between the steps of a test, so report delays and staggers are met exactly.
const Clock& TestClock() {
  // A manual clock that starts at 1000; it is static, so all tests in this file share it and its
  // time keeps adding up, and the tests rely only on the time that passes within each of them.
  static const Clock clock = Clock::Manual(1000);
  return clock;
}

// The default report delay is 30 ticks, and tests sleep 50 to pass it; CuLevels are what the unit
// shows on channels 1 to 4 when it is selected there.
UnitConfig Unit(std::uint32_t address, Tick delay = 30) {
  UnitConfig unit;
  unit.Address = address;
  unit.CuLevels = {200, 180, 160, 140};
  unit.AudioLevel = 150;
  unit.DataLevel = 130;
  unit.Battery = 190;
  unit.ReportDelay = delay;
  return unit;
}

CuConfig Config() {
  CuConfig config;
  config.Jitter = 0;
  // Receiver noise per channel, which 0x27 reads back on every channel where no unit is heard.
  config.Noise = {20, 21, 22, 23};
  config.Units = {Unit(UnitA), Unit(UnitB)};
  return config;
}

// Uses payload[0] as the command and the rest as data, then calls Handle without any line; payload
// must not be empty, since at throws, and the rest must fit in frame.Data.
std::optional<Reply> Send(SimulatedCu& cu, std::uint32_t address, const Bytes& payload) {
  LinkFrame frame;
  frame.Address = address;
  frame.Command = payload.at(0);
  frame.DataLength = static_cast<std::uint8_t>(payload.size() - 1);
  std::copy(payload.begin() + 1, payload.end(), frame.Data.begin());
  return cu.Handle(frame);
}

// The reply's data bytes, after the command, which must be `code`.
Bytes DataOf(const std::optional<Reply>& reply, std::uint8_t code) {
  // A missing reply records a failure and yields empty data, so callers' size checks fail instead
  // of reading past the end.
  EXPECT_TRUE(reply.has_value());
  if (!reply) return {};
  EXPECT_EQ(reply->Payload.at(0), code);
  return {reply->Payload.begin() + 1, reply->Payload.end()};
}

Bytes Read(SimulatedCu& cu, std::uint8_t code) {
  return DataOf(Send(cu, 0, {code}), code);
}

void ExpectAck(const std::optional<Reply>& reply) {
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->Payload, Bytes{0x02});
  EXPECT_EQ(reply->Address, 0u);
}

Levels ReceiverLevels(SimulatedCu& cu) {
  // The 0x27 reply carries 7 data bytes and the last four are the channel levels; a wrong size
  // yields default Levels after the failure is recorded.
  const Bytes data = Read(cu, 0x27);
  EXPECT_EQ(data.size(), 7u);
  return data.size() == 7 ? Levels{data[3], data[4], data[5], data[6]} : Levels{};
}

// Reads reports until none is waiting; returns the reporting addresses.
std::vector<std::uint32_t> DrainReports(SimulatedCu& cu) {
  std::vector<std::uint32_t> units;
  // Stops at the first reply from address 0, which the CU gives when no report is due; 50 polls is
  // a cap so that a runaway queue cannot loop forever.
  for (int i = 0; i < 50; ++i) {
    const std::optional<Reply> reply = Send(cu, 0, {0x29});
    EXPECT_EQ(DataOf(reply, 0x29).size(), 4u);
    if (!reply || reply->Address == 0) break;
    units.push_back(reply->Address);
  }
  return units;
}

// Whether groups 1A, 1E and 4D are answered depends on the version: in these cases 1A only at 199,
// 1E from 199 to 205, and 4D from 206 on.
TEST(SimulatedCu, IdentityAndGroupsFollowTheFirmwareVersion) {
  // Identity data without the unused bytes 2 and 3: CU version, DU 7 kB, serial 0x123456, and
  // from 3.00 on DU 8 kB (0x0131) and 16 kB (0x0136).
  const struct {
    std::uint16_t Version;
    Bytes Identity;
    std::set<std::uint8_t> Answered;  // of the version-dependent groups 1A, 1E, 4D
  } cases[] = {
      {199, {0x00, 0xC7, 0x00, 0xCE, 0x12, 0x34, 0x56}, {0x1A, 0x1E}},
      {200, {0x00, 0xC8, 0x00, 0xCE, 0x12, 0x34, 0x56}, {0x1E}},
      {205, {0x00, 0xCD, 0x00, 0xCE, 0x12, 0x34, 0x56}, {0x1E}},
      {206, {0x00, 0xCE, 0x00, 0xCE, 0x12, 0x34, 0x56}, {0x4D}},
      {300, {0x01, 0x2C, 0x00, 0xCE, 0x12, 0x34, 0x56, 0x01, 0x31, 0x01, 0x36}, {0x4D}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    CuConfig config = Config();
    // The version leads the identity in two bytes, high first: 199 is 0x00C7 and 300 is 0x012C;
    // the DU 7 kB version 206 follows as 0x00CE.
    config.CuVersion = c.Version;
    config.DuVersion7k = 206;
    config.DuVersion8k = 305;
    config.DuVersion16k = 310;
    config.SerialNumber = 0x123456;
    SimulatedCu cu(config, TestClock());
    Bytes identity = Read(cu, 0x05);
    ASSERT_GE(identity.size(), 4u);
    identity.erase(identity.begin() + 2, identity.begin() + 4);
    EXPECT_EQ(identity, c.Identity);
    for (std::uint8_t group : {0x1A, 0x1E, 0x4D}) {
      // An unanswered group gives no reply at all, which has_value tells apart from an empty
      // answer.
      const bool answered = Send(cu, 0, {group}).has_value();
      EXPECT_EQ(answered, c.Answered.contains(group)) << "group " << int(group);
    }
  }
}

TEST(SimulatedCu, EveryGroupReadsItsSize) {
  const std::pair<std::uint8_t, std::size_t> groups[] = {
      {0x16, 6}, {0x18, 3}, {0x1C, 3}, {0x4D, 3}, {0x20, 3},
      {0x22, 3}, {0x2B, 4}, {0x2C, 4}, {0x2D, 3}, {0x32, 1},
  };
  SimulatedCu cu(Config(), TestClock());
  for (const auto& [code, size] : groups) EXPECT_EQ(Read(cu, code).size(), size) << int(code);
  const Bytes range = Read(cu, 0x2B);
  // range[3] + 1 < range[2] means the lower bound lies at least two steps below the upper.
  EXPECT_LT(range[3] + 1, range[2]) << "the range's lower bound, data 3, lies below its upper";
}

// Each write command carries new bytes for the positions that Changed lists in the group read
// back; for example, 0x17 with A0 A3 sets data 0 and 3 of group 16, and any other byte of the
// group stays as it was.
TEST(SimulatedCu, WritesStoreTheCarriedBytesAndRestoringIsDetected) {
  const struct {
    Bytes Write;
    std::uint8_t Read;
    std::vector<std::pair<std::size_t, std::uint8_t>> Changed;  // data position, new value
  } cases[] = {
      {{0x17, 0xA0, 0xA3}, 0x16, {{0, 0xA0}, {3, 0xA3}}},
      {{0x19, 0xB0}, 0x18, {{0, 0xB0}}},
      {{0x1D, 0xB1}, 0x1C, {{0, 0xB1}}},
      {{0x4E, 0xB2}, 0x4D, {{0, 0xB2}}},
      {{0x21, 0xB3}, 0x20, {{0, 0xB3}}},
      {{0x23, 0xB4}, 0x22, {{0, 0xB4}}},
      {{0x0B, 0x41, 0x42, 0x01}, 0x2B, {{0, 0x41}, {1, 0x42}}},
      {{0x0C, 0xC0, 0xC1, 0x01}, 0x2C, {{0, 0xC0}, {1, 0xC1}}},
      {{0x0E, 0xC2, 0x01}, 0x2D, {{0, 0xC2}}},
      {{0x33, 0xC3}, 0x32, {{0, 0xC3}}},
  };
  SimulatedCu cu(Config(), TestClock());
  // A fresh CU counts as restored, because nothing differs from its starting groups.
  EXPECT_TRUE(cu.GroupsRestored());
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Write[0]));
    const Bytes before = Read(cu, c.Read);
    ExpectAck(Send(cu, 0, c.Write));
    Bytes expected = before;
    for (const auto& [position, value] : c.Changed) expected[position] = value;
    EXPECT_EQ(Read(cu, c.Read), expected);
    EXPECT_FALSE(cu.GroupsRestored());

    Bytes restore = c.Write;
    // Puts the old byte of each changed position back in the same slot: 0x17 A0 A3 becomes 0x17
    // followed by the old data 0 and data 3, while the trailing 0x01 of the 0B, 0C and 0E writes
    // stays in place.
    for (std::size_t i = 0; i < c.Changed.size(); ++i) restore[i + 1] = before[c.Changed[i].first];
    ExpectAck(Send(cu, 0, restore));
    EXPECT_TRUE(cu.GroupsRestored());
  }
}

TEST(SimulatedCu, GenerationOneRestoresItsExtraGroup) {
  CuConfig config = Config();
  // At version 150 group 1A is answered with five bytes; 0x1B writes the first three of them.
  config.CuVersion = 150;
  SimulatedCu cu(config, TestClock());
  const Bytes before = Read(cu, 0x1A);
  ASSERT_EQ(before.size(), 5u);
  ExpectAck(Send(cu, 0, {0x1B, 0xD0, 0xD1, 0xD2}));
  EXPECT_EQ(Read(cu, 0x1A), (Bytes{0xD0, 0xD1, 0xD2, before[3], before[4]}));
  // Group 1E is changed as well, so restoring 1A alone still leaves the groups differing from
  // their start.
  ExpectAck(Send(cu, 0, {0x1F, 0xD3}));
  EXPECT_FALSE(cu.GroupsRestored());
  ExpectAck(Send(cu, 0, {0x1B, before[0], before[1], before[2]}));
  EXPECT_FALSE(cu.GroupsRestored()) << "group 1E still differs";
}

TEST(SimulatedCu, RemoteControlIsTracked) {
  SimulatedCu cu(Config(), TestClock());
  EXPECT_FALSE(cu.RemoteControlActive());
  // 0x28 followed by 01 00 turns remote control on, and 0x28 followed by 00 turns it off; 0x28
  // with just 01 is refused in the test of unanswered requests.
  ExpectAck(Send(cu, 0, {0x28, 0x01, 0x00}));
  EXPECT_TRUE(cu.RemoteControlActive());
  ExpectAck(Send(cu, 0, {0x28, 0x00}));
  EXPECT_FALSE(cu.RemoteControlActive());
}

TEST(SimulatedCu, MalformedOrUnknownRequestsGetNoReply) {
  // The list covers a wrong length, an unknown code, a CU command sent to a unit, and a group this
  // firmware lacks; none of them changes the groups or remote control, yet each one is logged.
  const std::pair<std::uint32_t, Bytes> requests[] = {
      {0, {0x99}},           {0, {0x28, 0x01}},       {0, {0x28, 0x02, 0x00}},
      {0, {0x05, 0x00}},     {UnitA, {0x05}},         {UnitA, {0x27}},
      {0, {0x1E}},  // not known to firmware 2.13
      {0, {0x17, 0xA0}},     {0, {0x0B, 0x30, 0x31}}, {0, {0x0B, 0x30, 0x31, 0x02}},
      {0, {0x47, 0x01}},     {UnitA, {0x08, 0x02}},   {UnitA, {0x01, 0x00, 0x00}},
      {UnitA, {0x09, 0x00}}, {UnitA, {0x49}},
  };
  SimulatedCu cu(Config(), TestClock());
  for (const auto& [address, payload] : requests) {
    EXPECT_FALSE(Send(cu, address, payload).has_value()) << int(payload[0]);
  }
  EXPECT_TRUE(cu.GroupsRestored());
  EXPECT_FALSE(cu.RemoteControlActive());
  EXPECT_EQ(cu.Log().size(), std::size(requests)) << "each was received and logged";
}

// Without jitter the levels equal the noise; with Jitter 2 each stays within 2 of its channel's
// noise, and over 50 reads channel 1 takes more than one value.
TEST(SimulatedCu, ReceiverLevelsAreTheNoiseWithALittleVariation) {
  SimulatedCu exact(Config(), TestClock());
  EXPECT_EQ(ReceiverLevels(exact), (Levels{20, 21, 22, 23}));

  CuConfig config = Config();
  config.Jitter = 2;
  SimulatedCu varied(config, TestClock());
  std::set<std::uint8_t> seen;
  for (int i = 0; i < 50; ++i) {
    const Levels levels = ReceiverLevels(varied);
    for (std::size_t channel = 0; channel < 4; ++channel)
      EXPECT_NEAR(levels[channel], config.Noise[channel], 2);
    seen.insert(levels[0]);
  }
  EXPECT_GT(seen.size(), 1u);
}

TEST(SimulatedCu, ASelectedUnitIsHeardOnItsChannelUntilItsModeIsReset) {
  // Three ways to end the selection: mode 0 broadcast, mode 0 sent to the unit, and mode 3 sent to
  // the unit.
  const std::pair<std::uint32_t, std::uint8_t> resets[] = {{0, 0}, {UnitA, 0}, {UnitA, 3}};
  for (const auto& [address, mode] : resets) {
    SCOPED_TRACE(address);
    SimulatedCu cu(Config(), TestClock());
    for (std::uint8_t channel = 1; channel <= 4; ++channel) {
      // Each selection moves the unit: only the chosen channel shows its level, and the others
      // fall back to noise.
      ExpectAck(Send(cu, UnitA, {0x08, channel, 0x01}));
      Levels expected{20, 21, 22, 23};
      expected[channel - 1u] = Unit(UnitA).CuLevels[channel - 1u];
      EXPECT_EQ(ReceiverLevels(cu), expected);
      EXPECT_EQ(ReceiverLevels(cu), expected) << "it keeps transmitting";
    }
    ExpectAck(Send(cu, UnitB, {0x01, 0x00, 0x01}));
    // After the loop UnitA sits on channel 4, whose level from Unit is 140.
    EXPECT_EQ(ReceiverLevels(cu)[3], 140) << "another unit's mode does not stop it";
    ExpectAck(Send(cu, address, {0x01, mode, 0x01}));
    EXPECT_EQ(ReceiverLevels(cu), (Levels{20, 21, 22, 23}));
  }
}

TEST(SimulatedCu, AnAbsentUnitIsNeverHeardUntilItArrives) {
  CuConfig config = Config();
  // An absent unit acknowledges commands but is never heard and never reports.
  config.Units[0].Present = false;
  SimulatedCu cu(config, TestClock());
  ExpectAck(Send(cu, UnitA, {0x08, 0x01, 0x01}));
  EXPECT_EQ(ReceiverLevels(cu), (Levels{20, 21, 22, 23}));
  ExpectAck(Send(cu, UnitB, {0x08, 0x04, 0x01}));
  ExpectAck(Send(cu, UnitA, {0x08, 0x01, 0x01}));
  EXPECT_EQ(ReceiverLevels(cu), (Levels{20, 21, 22, 140})) << "the present unit goes on";
  ExpectAck(Send(cu, UnitA, {0x49, 0x00}));
  TestClock().Sleep(50);
  EXPECT_TRUE(DrainReports(cu).empty());

  // SetUnit replaces UnitA with a present copy that has no delay and adds a new unit 2000; both
  // then report at once, in the order their keys were pressed.
  cu.SetUnit(Unit(UnitA, 0));
  cu.SetUnit(Unit(2000, 0));
  ExpectAck(Send(cu, UnitA, {0x49, 0x00}));
  ExpectAck(Send(cu, 2000, {0x49, 0x00}));
  EXPECT_EQ(DrainReports(cu), (std::vector<std::uint32_t>{UnitA, 2000})) << "brought in later";
}

TEST(SimulatedCu, AKeyPressBringsTheUnitsReportAfterItsDelay) {
  SimulatedCu cu(Config(), TestClock());
  ExpectAck(Send(cu, UnitA, {0x49, 0x00}));
  // This poll comes before the 30-tick delay has passed, so the reply comes from address 0,
  // meaning no report.
  const std::optional<Reply> early = Send(cu, 0, {0x29});
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->Address, 0u) << "not due yet";
  TestClock().Sleep(50);
  const std::optional<Reply> report = Send(cu, 0, {0x29});
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->Address, UnitA);
  const Bytes data = DataOf(report, 0x29);
  ASSERT_EQ(data.size(), 4u);
  EXPECT_EQ(Bytes(data.begin() + 1, data.end()), (Bytes{190, 150, 130}))
      << "battery, audio level, data level";
  EXPECT_TRUE(DrainReports(cu).empty()) << "a report is handed out once";
}

TEST(SimulatedCu, ReportDelaysHoldAcrossTheTickWrap) {
  // Starts 100 ticks before the 32-bit tick count wraps. After 150 ticks the clock reads 49 and
  // the 300-tick delay has not passed; after 350 it has.
  const Clock nearWrap = Clock::Manual(0xFFFFFFFF - 100);
  CuConfig config = Config();
  config.Units[0].ReportDelay = 300;
  SimulatedCu cu(config, nearWrap);
  ExpectAck(Send(cu, UnitA, {0x49, 0x00}));
  nearWrap.Sleep(150);
  ASSERT_LT(nearWrap.Now(), 0x80000000u) << "the clock has wrapped";
  EXPECT_TRUE(DrainReports(cu).empty());
  nearWrap.Sleep(200);
  EXPECT_EQ(DrainReports(cu), std::vector<std::uint32_t>{UnitA});
}

TEST(SimulatedCu, ABroadcastKeyPressRegistersEveryPresentUnitInTurn) {
  CuConfig config = Config();
  // 1002 is absent, 1003 never answers, and 1005 answers as 1006. Only 1001 reports at once, the
  // rest follow BroadcastStagger apart, and three staggers plus 20 ticks cover the last of them.
  config.Units = {Unit(1001, 0), Unit(1002, 0), Unit(1003, 0), Unit(1004, 0), Unit(1005, 0)};
  config.Units[1].Present = false;
  config.Units[2].AnswerProbability = 0;
  config.Units[4].AnswersAs = 1006;
  SimulatedCu cu(config, TestClock());
  ExpectAck(Send(cu, 0, {0x49, 0x00}));
  EXPECT_EQ(DrainReports(cu), std::vector<std::uint32_t>{1001}) << "the others answer later";
  TestClock().Sleep(3 * SimulatedCu::BroadcastStagger + 20);
  EXPECT_EQ(DrainReports(cu), (std::vector<std::uint32_t>{1004, 1006}));
}

TEST(SimulatedCu, AcknowledgingRemovesThePendingReports) {
  SimulatedCu cu(Config(), TestClock());
  ExpectAck(Send(cu, UnitA, {0x49, 0x00}));
  ExpectAck(Send(cu, UnitB, {0x49, 0x00}));
  // 0x09 to a unit removes its pending report; the second round sends it to address 0, which
  // removes every pending report.
  ExpectAck(Send(cu, UnitA, {0x09}));
  TestClock().Sleep(50);
  EXPECT_EQ(DrainReports(cu), std::vector<std::uint32_t>{UnitB});

  ExpectAck(Send(cu, UnitA, {0x49, 0x00}));
  ExpectAck(Send(cu, UnitB, {0x49, 0x00}));
  ExpectAck(Send(cu, 0, {0x09}));
  TestClock().Sleep(50);
  EXPECT_TRUE(DrainReports(cu).empty()) << "unit 0 stands for all";
}

TEST(SimulatedCu, HeldReportsDrainAsTheContactCheckDoes) {
  CuConfig config = Config();
  // HeldReports puts reports in the queue from the start. After each 0x29 the test reads word
  // pairs with 0x2A, answered as 0x02, until the first word reaches half the second. That must
  // take exactly WordPairReads reads, and then the unit is acknowledged with 0x09. A report from
  // address 0 ends the loop, and the three held units must all have come out.
  config.HeldReports = 3;
  config.WordPairReads = 3;
  SimulatedCu cu(config, TestClock());
  std::set<std::uint32_t> units;
  for (;;) {
    const std::optional<Reply> report = Send(cu, 0, {0x29});
    ASSERT_TRUE(report.has_value());
    for (std::uint32_t read = 1;; ++read) {
      const Bytes pair = DataOf(Send(cu, 0, {0x2A}), 0x02);
      ASSERT_EQ(pair.size(), 4u);
      // Each word is two bytes, high first: 01 F4 gives 500.
      const unsigned first = pair[0] * 256u + pair[1];
      const unsigned second = pair[2] * 256u + pair[3];
      if (first >= second / 2) {
        EXPECT_EQ(read, 3u);
        break;
      }
      ASSERT_LT(read, 3u);
    }
    ExpectAck(Send(cu, report->Address, {0x09}));
    if (report->Address == 0) break;
    units.insert(report->Address);
  }
  EXPECT_EQ(units.size(), 3u);
}

TEST(SimulatedCu, MuteLevelsAreSetAndReadPerChannel) {
  SimulatedCu cu(Config(), TestClock());
  // Read straight from the CU, so the check does not depend on the starting mute levels.
  const Levels initial = cu.MuteLevels();
  ExpectAck(Send(cu, 0, {0x47, 0x03, 0x99}));
  ExpectAck(Send(cu, 0, {0x47, 0x04, 0x55}));
  Levels expected = initial;
  expected[3] = 0x99;
  EXPECT_EQ(Read(cu, 0x48), Bytes(expected.begin(), expected.end()));
  EXPECT_EQ(cu.MuteLevels(), expected);
}

TEST(SimulatedCu, AnswersDependOnTheUnitsProbabilityAndTheSeed) {
  // 40 key presses with answer probability 0.5 and no delay; the same seed must repeat the
  // pattern, and another seed must give a different one.
  auto pattern = [](std::uint32_t seed) {
    CuConfig config = Config();
    config.Units[0].AnswerProbability = 0.5;
    config.Units[0].ReportDelay = 0;
    config.Faults.Seed = seed;
    SimulatedCu cu(config, TestClock());
    std::vector<bool> answered;
    for (int i = 0; i < 40; ++i) {
      Send(cu, UnitA, {0x49, 0x00});
      answered.push_back(!DrainReports(cu).empty());
    }
    return answered;
  };
  const std::vector<bool> first = pattern(7);
  const auto count = std::ranges::count(first, true);
  EXPECT_GT(count, 5);
  EXPECT_LT(count, 35);
  EXPECT_EQ(pattern(7), first);
  EXPECT_NE(pattern(8), first);
}

TEST(SimulatedCu, DroppedRepliesAreCountedAndTheCommandsStillActed) {
  SimulatedCu cu(Config(), TestClock());
  FaultSettings faults;
  faults.DropNext = 2;
  cu.SetFaults(faults);
  // DropNext 2 withholds the next two replies while their commands still run, so remote control
  // turns on; the log records each as Request then Dropped, and the count falls to 0 after use.
  EXPECT_FALSE(Send(cu, 0, {0x28, 0x01, 0x00}).has_value());
  EXPECT_TRUE(cu.RemoteControlActive());
  EXPECT_FALSE(Send(cu, 0, {0x05}).has_value());
  EXPECT_TRUE(Send(cu, 0, {0x05}).has_value());
  EXPECT_EQ(cu.Faults().DropNext, 0u);

  std::vector<Traffic> kinds;
  for (const LogEntry& entry : cu.Log()) kinds.push_back(entry.Kind);
  EXPECT_EQ(kinds, (std::vector<Traffic>{Traffic::Request, Traffic::Dropped, Traffic::Request,
                                         Traffic::Dropped, Traffic::Request, Traffic::Reply}));
  EXPECT_EQ(cu.Log().back().Payload.at(0), 0x05);
}

TEST(SimulatedCu, ASilentCuActsButNeverAnswers) {
  CuConfig config = Config();
  config.Faults.Silent = true;
  SimulatedCu cu(config, TestClock());
  // With Silent set, the remote-control command still takes effect though neither request is
  // answered.
  EXPECT_FALSE(Send(cu, 0, {0x28, 0x01, 0x00}).has_value());
  EXPECT_FALSE(Send(cu, 0, {0x05}).has_value());
  EXPECT_TRUE(cu.RemoteControlActive());
}

TEST(SimulatedCu, DropRateLosesRepliesReproducibly) {
  auto pattern = [](double rate, std::uint32_t seed) {
    CuConfig config = Config();
    config.Faults.DropRate = rate;
    config.Faults.Seed = seed;
    SimulatedCu cu(config, TestClock());
    std::vector<bool> answered;
    for (int i = 0; i < 40; ++i) answered.push_back(Send(cu, 0, {0x05}).has_value());
    return answered;
  };
  EXPECT_EQ(std::ranges::count(pattern(0, 1), true), 40);
  EXPECT_EQ(std::ranges::count(pattern(1, 1), true), 0);
  const std::vector<bool> half = pattern(0.5, 3);
  EXPECT_GT(std::ranges::count(half, true), 5);
  EXPECT_LT(std::ranges::count(half, true), 35);
  EXPECT_EQ(pattern(0.5, 3), half);

  // A CU that has already drawn from its sequence for 7 requests and is then given seed 3 must
  // answer exactly like a fresh CU with seed 3 and the same rate.
  CuConfig config = Config();
  config.Faults.DropRate = 0.5;
  SimulatedCu cu(config, TestClock());
  for (int i = 0; i < 7; ++i) Send(cu, 0, {0x05});
  FaultSettings faults;
  faults.DropRate = 0.5;
  faults.Seed = 3;
  cu.SetFaults(faults);
  std::vector<bool> answered;
  for (int i = 0; i < 40; ++i) answered.push_back(Send(cu, 0, {0x05}).has_value());
  EXPECT_EQ(answered, half) << "a seed set at run time starts its sequence afresh";
}

TEST(SimulatedCu, ACorruptedReplyFailsTheReceiversCheck) {
  CuConfig config = Config();
  config.Faults.CorruptRate = 1;
  SimulatedCu cu(config, TestClock());
  for (int i = 0; i < 40; ++i) {
    std::optional<Reply> reply = Send(cu, 0, {0x05});
    ASSERT_TRUE(reply.has_value());
    // With the mask set, the encoded frame must never give the parser a good frame at any byte.
    ASSERT_NE(reply->CorruptMask, 0);
    std::array<std::uint8_t, MaxFrameLength> frame{};
    const std::size_t length = EncodeReply(*reply, frame);
    FrameParser parser;
    for (std::size_t b = 0; b < length; ++b) EXPECT_FALSE(parser.ParseByte(frame[b]));

    reply->CorruptMask = 0;
    // The length from the corrupted encoding is used for both passes, so the test relies on both
    // encodings having the same size.
    EncodeReply(*reply, frame);
    FrameParser intact;
    bool parsed = false;
    for (std::size_t b = 0; b < length; ++b) parsed = intact.ParseByte(frame[b]);
    EXPECT_TRUE(parsed) << "the same reply is good without the flipped bit";
  }
  EXPECT_TRUE(cu.Log().back().Corrupted);
}

TEST(SimulatedCu, AReplyDelayTravelsWithTheReply) {
  SimulatedCu cu(Config(), TestClock());
  // The delay is 0 by default; a ReplyDelay set later rides on each reply for the server to wait
  // out.
  EXPECT_EQ(Send(cu, 0, {0x05})->Delay, 0u);
  FaultSettings faults;
  faults.ReplyDelay = 250;
  cu.SetFaults(faults);
  EXPECT_EQ(Send(cu, 0, {0x05})->Delay, 250u);
}

TEST(SimulatedCu, AVanishedCuStaysGone) {
  SimulatedCu cu(Config(), TestClock());
  FaultSettings faults;
  // After 80 ticks the CU is gone: later requests are neither answered nor logged, and clearing
  // the faults does not bring it back.
  faults.VanishAfter = 60;
  cu.SetFaults(faults);
  EXPECT_TRUE(Send(cu, 0, {0x05}).has_value());
  EXPECT_FALSE(cu.Vanished());
  TestClock().Sleep(80);
  EXPECT_TRUE(cu.Vanished());
  cu.ClearLog();
  EXPECT_FALSE(Send(cu, 0, {0x05}).has_value());
  EXPECT_TRUE(cu.Log().empty()) << "nothing reaches a CU that is gone";
  cu.SetFaults({});
  EXPECT_TRUE(cu.Vanished());
}

TEST(SimulatedCu, TheLogKeepsTheLatestEntries) {
  SimulatedCu cu(Config(), TestClock());
  // LogCapacity + 10 unknown requests, each to its own address and each logged without a reply;
  // only the newest LogCapacity remain, so the log runs from address 10 to LogCapacity + 9.
  for (std::size_t i = 0; i < SimulatedCu::LogCapacity + 10; ++i)
    Send(cu, static_cast<std::uint32_t>(i), {0x99});
  const std::vector<LogEntry> log = cu.Log();
  ASSERT_EQ(log.size(), SimulatedCu::LogCapacity);
  EXPECT_EQ(log.front().Address, 10u);
  EXPECT_EQ(log.back().Address, SimulatedCu::LogCapacity + 9);
  cu.ClearLog();
  EXPECT_TRUE(cu.Log().empty());
}

}  // namespace
}  // namespace vl::sim
