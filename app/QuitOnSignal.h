#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vl {

// SIGINT and SIGTERM (Ctrl+C in the terminal that started the program, a logout, `kill`) reach
// the window program's own thread through a pipe, where `quit` ends the program in order. A
// second signal ends it at once. The handlers are the default ones again when this goes.
class QuitOnSignal final : public QObject {
 public:
  explicit QuitOnSignal(std::function<void()> quit);
  ~QuitOnSignal() override;
  QuitOnSignal(const QuitOnSignal&) = delete;
  QuitOnSignal& operator=(const QuitOnSignal&) = delete;

 private:
  std::function<void()> quit_;
  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vl
