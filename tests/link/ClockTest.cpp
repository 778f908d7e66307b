#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vl
