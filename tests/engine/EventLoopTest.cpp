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

// On a manual clock every wait moves the clock by its full length, so the looks at `done` count
// the loop's wake-ups exactly.
TEST(EventLoop, SleepsUntilTheTimerIsDueOrTheLongestLookEnds) {
  const struct {
    Tick Timer;  // 0: none
    Tick Served;
    int MostLooks;
  } cases[] = {
      {100, 1000, 2 * 10 + 1},  // a wake for each firing, a look after it, one for SetTimer
      {0, 1000, 10 + 1},        // without a timer, a look every 100 ms
  };
  for (const auto& c : cases) {
    const Clock clock = Clock::Manual(0xFFFFFFFF - 150);  // across the wrap
    EventLoop loop(clock);
    int fired = 0;
    if (c.Timer > 0) loop.SetTimer(c.Timer, [&] { ++fired; });
    const Tick start = clock.Now();
    int looks = 0;
    loop.ServeUntil([&] {
      ++looks;
      return TicksSince(start, clock.Now()) >= c.Served;
    });
    EXPECT_EQ(TicksSince(start, clock.Now()), c.Served) << "timer " << c.Timer;
    EXPECT_LE(looks, c.MostLooks) << "timer " << c.Timer;
    // Fired at 100 .. 900: the serving ends at 1000 before the tenth.
    EXPECT_EQ(fired, c.Timer > 0 ? int(c.Served / c.Timer) - 1 : 0) << "timer " << c.Timer;
  }
}

}  // namespace
}  // namespace vl
