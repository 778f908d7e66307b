#pragma once

#include <atomic>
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

  std::vector<std::uint8_t> Snapshot() {
    std::lock_guard lock(Mutex);
    return Written;
  }
};

class FakeSerialPort final : public SerialPort {
 public:
  explicit FakeSerialPort(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
  PollResult Poll(Tick ms, WakeSignal& wake) override {
    wake.Wait(ms);
    return {};
  }
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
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
