/*
 * Gives the link one millisecond tick source: either real steady time scaled by a speed factor
 * from a chosen start tick, or a manual clock that only Sleep() and waits move. Now() and Sleep()
 * branch on manual_.
 */
#include "Clock.h"

#include <thread>

namespace vl {

namespace {
Tick SteadyMillis() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<Tick>(ms.count());
}
}  // namespace

Clock::Clock() : Clock(SteadyMillis()) {}

Clock::Clock(Tick start, unsigned speed)
    : origin_(std::chrono::steady_clock::now()), start_(start), speed_(speed == 0 ? 1 : speed) {}

Clock::Clock(Tick start, unsigned speed, bool manual) : Clock(start, speed) {
  manual_ = manual;
}

Clock Clock::Manual(Tick start) {
  return Clock(start, 1, true);
}

Tick Clock::Now() const {
  if (manual_) return start_ + moved_.load(std::memory_order_acquire);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - origin_);
  // For example, speed 10 and 250000 us elapsed give start_ + 2500; the sum wraps modulo 2^32 like
  // any Tick.
  return static_cast<Tick>(start_ + static_cast<Tick>(us.count() * speed_ / 1000));
}

void Clock::Sleep(Tick ms) const {
  if (manual_) {
    moved_.fetch_add(ms, std::memory_order_acq_rel);
    return;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t{ms} * 1000 / speed_));
}

const Clock& Clock::System() {
  static const Clock clock;
  return clock;
}

}  // namespace vl
