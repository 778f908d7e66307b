#pragma once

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
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(line_->Mutex);
    const std::size_t n = std::min(bytes.size(), line_->MaxPerWrite);
    line_->Written.insert(line_->Written.end(), bytes.begin(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }
  void DiscardOutput() override {}
  void DiscardInput() override {}
  void ClearError() override {}

 private:
  std::shared_ptr<FakeLine> line_;
};

}  // namespace vl::test
