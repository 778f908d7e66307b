/*
 * Runs engine operations on the user interface thread: each queued item points to its caller's
 * done flag, which ServePending sets under the mutex.
 */
#include "QtHandOver.h"

#include <chrono>

namespace vl {

void QtHandOver::RunAndWait(const std::function<void()>& operation) {
  bool done = false;
  std::unique_lock lock(mutex_);
  queue_.push_back({operation, &done});
  QMetaObject::invokeMethod(this, &QtHandOver::ServePending, Qt::QueuedConnection);
  changed_.notify_all();
  changed_.wait(lock, [&] { return done; });
}

void QtHandOver::Wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  changed_.notify_all();
}

void QtHandOver::ServePending() {
  std::unique_lock lock(mutex_);
  while (!queue_.empty()) {
    Item item = std::move(queue_.front());
    queue_.pop_front();
    // The mutex is released while the operation runs, so other threads can queue meanwhile.
    lock.unlock();
    item.Operation();
    lock.lock();
    *item.Done = true;
    changed_.notify_all();
  }
}

void QtHandOver::ServeUntil(const std::function<bool()>& done) {
  while (!done()) {
    ServePending();
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(100),
                      [this] { return !queue_.empty() || woken_; });
    // Cleared so that the next wait needs a new Wake.
    woken_ = false;
  }
}

}  // namespace vl
