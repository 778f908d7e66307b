/*
 * Checks which controls each run state enables, with and without a printer, and converts test
 * times between seconds and hh:mm:ss text. ControlsFor gives an empty result for a state it does
 * not handle, and ParseTestTime gives -1 for text it rejects.
 */
#include <gtest/gtest.h>

#include "RunState.h"
#include "TestTime.h"

namespace vl {
namespace {

TEST(ControlsFor, FollowsTheRunState) {
  const auto waiting = ControlsFor(WaitingForStart, true);
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->Start && waiting->Settings && waiting->TestParameters);
  EXPECT_FALSE(waiting->Stop || waiting->Print || waiting->ExportAndClear || waiting->MuteInputs);

  const auto running = ControlsFor(TestRunning, true);
  EXPECT_TRUE(running->Stop && running->UnitChoice);
  EXPECT_FALSE(running->Start || running->Settings || running->PrinterSettings);

  const auto finishing = ControlsFor(FinishingTest, true);
  EXPECT_FALSE(finishing->UnitChoice || finishing->Stop) << "nothing to touch while finishing";

  const auto done = ControlsFor(TestDone, true);
  EXPECT_TRUE(done->Print && done->ExportAndClear && done->MuteInputs);
  EXPECT_FALSE(done->UnitChoice || done->Start);

  // The second argument is whether a printer is present: without one, Print stays off after the
  // test and PrinterSettings stays off while waiting.
  EXPECT_FALSE(ControlsFor(TestDone, false)->Print) << "no printer, no printing";
  EXPECT_FALSE(ControlsFor(WaitingForStart, false)->PrinterSettings);
  // A failed test offers the same controls as waiting, Start included.
  EXPECT_EQ(*ControlsFor(TestFailed, true), *ControlsFor(WaitingForStart, true));
  EXPECT_FALSE(ControlsFor(5, true)) << "other states change nothing";
}

TEST(FormatTestTime, HoursMinutesSeconds) {
  EXPECT_EQ(FormatTestTime(3600), "01:00:00");
  EXPECT_EQ(FormatTestTime(0), "00:00:00");
  EXPECT_EQ(FormatTestTime(99 * 3600 + 59 * 60 + 59), "99:59:59");
  EXPECT_EQ(FormatTestTime(90), "00:01:30");
}

}  // namespace
}  // namespace vl

namespace vl {
namespace {

// Groups count from the right: one group is seconds, two are minutes and seconds, and three add
// hours. So "1:30" is 90 and "90:00" fails on its minutes, while empty groups, a fourth group or a
// non-digit give -1.
TEST(ParseTestTime, GroupsFromTheRight) {
  const struct {
    const char* Text;
    std::int64_t Seconds;
  } cases[] = {{"1:00:00", 3600},    {"90:00", -1},     {"1:30", 90},    {"5", 5},
               {"99:59:59", 359999}, {"100:00:00", -1}, {"0", 0},        {"", -1},
               {"1:", -1},           {":1", -1},        {"1:2:3:4", -1}, {"1::2", -1},
               {"0:60", -1},         {"1a", -1},        {"123", -1},     {"00:01:30", 90}};
  for (const auto& c : cases) EXPECT_EQ(ParseTestTime(c.Text), c.Seconds) << '"' << c.Text << '"';
}

}  // namespace
}  // namespace vl
