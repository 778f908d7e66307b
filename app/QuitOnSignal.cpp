/*
 * Turns SIGINT and SIGTERM into a byte on a non-blocking pipe, whose read end a socket notifier
 * watches on the Qt thread to call the quit function.
 */
#include "QuitOnSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace vl {

namespace {

// Written by the handler only: the pipe's end and how many signals came.
volatile std::sig_atomic_t writeEnd = -1;
volatile std::sig_atomic_t received = 0;

extern "C" void OnQuitSignal(int signal) {
  // A second signal, or one that arrives with no pipe, gets the default handler and is raised
  // again, so the process ends at once.
  if (received != 0 || writeEnd < 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  received = 1;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(writeEnd, &byte, 1);
}

constexpr int Signals[] = {SIGINT, SIGTERM};

}  // namespace

QuitOnSignal::QuitOnSignal(std::function<void()> quit) : quit_(std::move(quit)) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the default handlers stay
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char byte;
    while (read(pipe_[0], &byte, 1) > 0) {
    }
    quit_();
  });
  received = 0;
  // The write end is published only after the notifier is connected.
  writeEnd = pipe_[1];
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : Signals) sigaction(signal, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
  // The default handlers go back before the pipe is closed.
  for (const int signal : Signals) std::signal(signal, SIG_DFL);
  writeEnd = -1;
  for (const int fd : pipe_)
    if (fd >= 0) close(fd);
}

}  // namespace vl
