#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "EventLoop.h"

namespace vl {

// The engine's hand-over in the window program: the engine queues the operation, rings the user
// interface thread with a queued call and waits on a condition variable until the operation has
// run there. The user interface thread can also serve the queue directly while it waits for the
// engine, without processing any other event.
class QtHandOver final : public QObject, public HandOver {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Engine thread.
  void RunAndWait(const std::function<void()>& operation) override;
  // Any thread: ServeUntil looks at its condition again.
  void Wake() override;
  // User interface thread: runs every queued operation.
  void ServePending();
  // User interface thread: serves hand-overs until `done`, looking after every hand-over and
  // every Wake(), and at least every 100 ms.
  void ServeUntil(const std::function<bool()>& done);

 private:
  struct Item {
    std::function<void()> Operation;
    bool* Done;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool woken_ = false;
};

}  // namespace vl
