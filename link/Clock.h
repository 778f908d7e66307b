#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vl {

// Millisecond tick count in unsigned 32-bit arithmetic. It wraps after 49.7 days like the
// system tick it stands for; every period and time-out is the unsigned difference of two ticks.
using Tick = std::uint32_t;

// The one clock of the link, the engine and the simulator. Tests start it just below the wrap.
class Clock {
 public:
  // Starts at the low 32 bits of the steady clock's milliseconds.
  Clock();
  // Starts at `start`: the tick Now() returns at construction. A `speed` above 1 runs the clock
  // that many times faster than real time, so tests of long waits stay short.
  explicit Clock(Tick start, unsigned speed = 1);
  // A clock that stands still until Sleep() or a wait moves it on: timing tests without threads
  // are then exact whatever the machine's speed.
  static Clock Manual(Tick start);

  Tick Now() const;
  void Sleep(Tick ms) const;
  // Real milliseconds that `ms` of this clock take, rounded up; for waits in system calls.
  Tick RealMillis(Tick ms) const { return manual_ ? 0 : (ms + speed_ - 1) / speed_; }

  // Waits on `cv` until `pred` holds or `ms` have passed; returns pred().
  template <class Pred>
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Tick ms,
               Pred pred) const {
    if (manual_) {
      if (!pred()) Sleep(ms);
      return pred();
    }
    return cv.wait_for(lock, std::chrono::microseconds(std::uint64_t{ms} * 1000 / speed_), pred);
  }

  // The process-wide clock the programs use.
  static const Clock& System();

 private:
  Clock(Tick start, unsigned speed, bool manual);

  std::chrono::steady_clock::time_point origin_;
  Tick start_;
  unsigned speed_;
  bool manual_ = false;
  mutable std::atomic<Tick> moved_{0};  // how far Sleep() has moved a manual clock
};

// Milliseconds from `since` to `now`, correct across the wrap.
constexpr Tick TicksSince(Tick since, Tick now) {
  return static_cast<Tick>(now - since);
}

// Milliseconds left of a wait of `length` that began at `start`; 0 once it has ended, so a look
// that comes late never yields a wrapped, endless wait.
constexpr Tick TicksLeft(Tick start, Tick length, Tick now) {
  const Tick passed = TicksSince(start, now);
  return passed >= length ? 0 : length - passed;
}

}  // namespace vl
