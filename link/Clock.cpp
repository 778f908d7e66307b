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

Tick Clock::Now() const {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - origin_);
  return static_cast<Tick>(start_ + static_cast<Tick>(us.count() * speed_ / 1000));
}

void Clock::Sleep(Tick ms) const {
  std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t{ms} * 1000 / speed_));
}

const Clock& Clock::System() {
  static const Clock clock;
  return clock;
}

}  // namespace vl
