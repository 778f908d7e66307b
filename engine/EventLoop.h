#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "Clock.h"

namespace vl {

// Runs an operation on the user interface thread and waits until it has returned.
class HandOver {
 public:
  virtual ~HandOver() = default;
  virtual void RunAndWait(const std::function<void()>& operation) = 0;
  // Any thread: the serving thread looks at what it waits for again, at once.
  virtual void Wake() = 0;
};

// The user interface thread of the CLI and the tests: a queue of operations served by the
// thread that calls ServeUntil, with an optional periodic timer served on the same thread (as a
// window program's timer is: it pauses while the thread is busy).
class EventLoop final : public HandOver {
 public:
  explicit EventLoop(const Clock& clock = Clock::System()) : clock_(clock) {}

  // Any thread but the serving one: queues `operation` and waits until it has run.
  void RunAndWait(const std::function<void()>& operation) override;
  // Any thread: queues `operation` without waiting.
  void Post(std::function<void()> operation);
  void Wake() override;
  // Fires `onTimer` every `period` ms while the loop serves; an empty function stops it.
  void SetTimer(Tick period, std::function<void()> onTimer);

  // The serving thread: runs queued operations and the timer until `done` holds, sleeping in
  // between until work is queued, Wake() is called or the timer is due. `done` is looked at
  // after each of these and at least every 100 ms (for what changes without a wake, like
  // Ctrl+C).
  void ServeUntil(const std::function<bool()>& done);

 private:
  struct Item {
    std::function<void()> Operation;
    bool* Done = nullptr;  // set under the mutex when a waited-for operation has returned
  };

  const Clock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool woken_ = false;
  Tick timerPeriod_ = 0;
  Tick timerDue_ = 0;
  std::function<void()> onTimer_;
};

}  // namespace vl
