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
  EXPECT_GE(TicksSince(before, after), 20u);
  EXPECT_LT(TicksSince(before, after), 1000u);
}

TEST(Clock, AManualClockMovesOnlyWhenItSleepsOrWaits) {
  const Clock clock = Clock::Manual(0xFFFFFFFF - 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(clock.Now(), 0xFFFFFFFF - 5) << "real time does not move it";
  clock.Sleep(20);
  EXPECT_EQ(clock.Now(), 14u) << "moved exactly, across the wrap";

  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  EXPECT_FALSE(clock.WaitFor(cv, lock, 100, [] { return false; }));
  EXPECT_EQ(clock.Now(), 114u) << "a wait that times out takes its whole time";
  EXPECT_TRUE(clock.WaitFor(cv, lock, 100, [] { return true; }));
  EXPECT_EQ(clock.Now(), 114u) << "a wait whose condition holds takes none";
}

}  // namespace
}  // namespace vl
