#include <gtest/gtest.h>

#include <thread>

#include "EventLoop.h"

namespace vl {
namespace {

TEST(EventLoop, RunsHandOversOnTheServingThreadInOrder) {
  EventLoop loop;
  std::vector<int> ran;
  std::thread::id servedOn;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      loop.RunAndWait([&, i] {
        ran.push_back(i);
        servedOn = std::this_thread::get_id();
      });
  });
  loop.ServeUntil([&] { return ran.size() == 3; });
  worker.join();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(servedOn, std::this_thread::get_id());
}

TEST(EventLoop, TheTimerFiresOnlyWhileServing) {
  const Clock clock(0xFFFFFFFF - 30);  // across the wrap
  EventLoop loop(clock);
  int fired = 0;
  loop.SetTimer(20, [&] { ++fired; });
  clock.Sleep(100);
  EXPECT_EQ(fired, 0);
  const Tick start = clock.Now();
  loop.ServeUntil([&] { return fired == 3; });
  EXPECT_GE(TicksSince(start, clock.Now()), 40u) << "the timer is not allowed to catch up";
}

}  // namespace
}  // namespace vl
