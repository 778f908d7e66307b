/*
 * Checks the 32-bit tick clock at its wrap: a real clock counts through it, a manual one moves
 * only by what it sleeps or waits, and TicksLeft stays right across it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Clock.h"

namespace vl {
namespace {

TEST(Clock, StartsWhereAskedAndWrapsWithoutHarm) {
  const Clock clock(0xFFFFFFFF - 5);
  const Tick before = clock.Now();
  clock.Sleep(20);
  const Tick after = clock.Now();
  EXPECT_LT(after, before) << "the tick should have wrapped";
  // TicksSince counts forward across the wrap, so the 20 ms slept give about 20 ticks.
  EXPECT_GE(TicksSince(before, after), 20u);
  EXPECT_LT(TicksSince(before, after), 1000u);
}

TEST(Clock, AManualClockMovesOnlyWhenItSleepsOrWaits) {
  const Clock clock = Clock::Manual(0xFFFFFFFF - 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(clock.Now(), 0xFFFFFFFF - 5) << "real time does not move it";
  clock.Sleep(20);
  // 0xFFFFFFFA + 20 is 2^32 + 14, which wraps to 14.
  EXPECT_EQ(clock.Now(), 14u) << "moved exactly, across the wrap";

  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  EXPECT_FALSE(clock.WaitFor(cv, lock, 100, [] { return false; }));
  EXPECT_EQ(clock.Now(), 114u) << "a wait that times out takes its whole time";
  EXPECT_TRUE(clock.WaitFor(cv, lock, 100, [] { return true; }));
  EXPECT_EQ(clock.Now(), 114u) << "a wait whose condition holds takes none";
}

// A wait's rest, also when it began before the wrap and when the look comes after its end.
TEST(Clock, TicksLeftOfAWait) {
  constexpr Tick nearWrap = 0xFFFFFFFF - 5;
  EXPECT_EQ(TicksLeft(nearWrap, 100, nearWrap), 100u);
  // The wait ends at tick 94; from 0xFFFFFFFA to 4 is 10 elapsed, leaving 90.
  EXPECT_EQ(TicksLeft(nearWrap, 100, 4), 90u) << "across the wrap";
  EXPECT_EQ(TicksLeft(nearWrap, 100, 94), 0u);
  // Tick 500 is 506 past the start, beyond the 100, so the rest is 0.
  EXPECT_EQ(TicksLeft(nearWrap, 100, 500), 0u) << "a late look is no endless wait";
  EXPECT_EQ(TicksLeft(1000, 0, 1000), 0u);
}

}  // namespace
}  // namespace vl
