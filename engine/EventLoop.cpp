/*
 * Serves queued operations and one periodic timer on the thread that calls ServeUntil. A single
 * mutex guards the queue, the wake flag and the timer, and the condition variable changed_ both
 * wakes the serving thread and tells RunAndWait callers their item has run.
 */
#include "EventLoop.h"

namespace vl {

namespace {
constexpr Tick LookPeriod = 100;
}

void EventLoop::RunAndWait(const std::function<void()>& operation) {
  bool done = false;
  std::unique_lock lock(mutex_);
  // done lives on the caller's stack; the pointer stays valid because the caller waits until it is
  // set.
  queue_.push_back({operation, &done});
  changed_.notify_all();
  changed_.wait(lock, [&] { return done; });
}

void EventLoop::Post(std::function<void()> operation) {
  std::lock_guard lock(mutex_);
  queue_.push_back({std::move(operation), nullptr});
  changed_.notify_all();
}

void EventLoop::Wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  changed_.notify_all();
}

void EventLoop::SetTimer(Tick period, std::function<void()> onTimer) {
  std::lock_guard lock(mutex_);
  timerPeriod_ = period;
  timerDue_ = clock_.Now() + period;
  onTimer_ = std::move(onTimer);
  woken_ = true;  // a sleeping loop learns when the new timer is due
  changed_.notify_all();
}

void EventLoop::ServeUntil(const std::function<bool()>& done) {
  while (!done()) {
    std::unique_lock lock(mutex_);
    if (!queue_.empty()) {
      Item item = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // Runs without the lock, so the operation may itself Post, Wake or SetTimer.
      item.Operation();
      if (item.Done) {
        lock.lock();
        *item.Done = true;
        changed_.notify_all();
      }
      continue;
    }
    const Tick now = clock_.Now();
    if (onTimer_ && TicksSince(timerDue_, now) < 0x80000000u) {  // due, across the wrap too
      // The next due time counts from now, so missed periods are not caught up.
      timerDue_ = now + timerPeriod_;
      // A copy, so the callback runs unlocked even if SetTimer replaces it meanwhile.
      const auto tick = onTimer_;
      lock.unlock();
      tick();
      continue;
    }
    Tick wait = LookPeriod;
    if (onTimer_) wait = std::min(wait, static_cast<Tick>(timerDue_ - now));
    clock_.WaitFor(changed_, lock, wait, [this] { return !queue_.empty() || woken_; });
    woken_ = false;
  }
}

}  // namespace vl
