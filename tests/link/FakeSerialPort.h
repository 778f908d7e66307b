#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "SerialPort.h"

namespace vl::test {

// A serial line without a peer: records what the worker writes, takes at most MaxPerWrite bytes
// per write, and never answers.
struct FakeLine {
  std::mutex Mutex;
  std::vector<std::uint8_t> Written;
  std::size_t MaxPerWrite = 1024;
  int Opens = 0;
  std::atomic<bool> Stalled{false};  // writes take nothing (EAGAIN for ever)
  std::atomic<int> Polls{0};
  std::atomic<int> Reads{0};
  std::atomic<Tick> LongestPoll{0};  // real ms
  // Set before the open: sees each poll's real ms as the worker goes to sleep and returns how
  // long the sleep lasts unless woken.
  std::function<Tick(Tick ms, WakeSignal& wake)> BeforeSleep;

  std::vector<std::uint8_t> Snapshot() {
    std::lock_guard lock(Mutex);
    return Written;
  }
};

class FakeSerialPort final : public SerialPort {
 public:
  explicit FakeSerialPort(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
  PollResult Poll(Tick ms, WakeSignal& wake) override {
    ++line_->Polls;
    if (ms > line_->LongestPoll) line_->LongestPoll = ms;
    wake.Wait(line_->BeforeSleep ? line_->BeforeSleep(ms, wake) : ms);
    return {};
  }
  std::size_t Read(std::span<std::uint8_t>) override {
    ++line_->Reads;
    return 0;
  }
  WriteResult Write(std::span<const std::uint8_t> bytes) override {
    if (line_->Stalled) return {0, false};
    std::lock_guard lock(line_->Mutex);
    const std::size_t n = std::min(bytes.size(), line_->MaxPerWrite);
    line_->Written.insert(line_->Written.end(), bytes.begin(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return {n, false};
  }
  void DiscardOutput() override {}
  void DiscardInput() override {}
  void ClearError() override {}

 private:
  std::shared_ptr<FakeLine> line_;
};

// An opener of FakeSerialPorts on `line`.
inline auto FakeOpener(std::shared_ptr<FakeLine> line) {
  return [line](const std::string&, SerialPort::OpenError& e,
                std::string&) -> std::unique_ptr<SerialPort> {
    ++line->Opens;
    e = SerialPort::OpenError::None;
    return std::make_unique<FakeSerialPort>(line);
  };
}

}  // namespace vl::test
