#pragma once

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "SerialPort.h"

namespace vl::test {

// Switches that make a real port fail the way a pulled USB adapter or a hung-up line does.
struct PortFaults {
  std::atomic<bool> WriteEio{false};  // every write fails with EIO
  std::atomic<bool> HangUp{false};    // polls report POLLHUP at once, reads give 0 bytes
  std::atomic<bool> Removed{false};   // opens fail with ENXIO
};

// Lays the faults over a real serial port.
class FaultPort final : public SerialPort {
 public:
  FaultPort(std::unique_ptr<SerialPort> port, std::shared_ptr<PortFaults> faults)
      : port_(std::move(port)), faults_(std::move(faults)) {}
  PollResult Poll(Tick ms, WakeSignal& wake) override {
    if (faults_->HangUp) return {false, false, true};
    return port_->Poll(ms, wake);
  }
  std::size_t Read(std::span<std::uint8_t> out) override {
    return faults_->HangUp ? 0 : port_->Read(out);
  }
  WriteResult Write(std::span<const std::uint8_t> bytes) override {
    if (faults_->WriteEio) return {0, true};
    return port_->Write(bytes);
  }
  void DiscardOutput() override { port_->DiscardOutput(); }
  void DiscardInput() override { port_->DiscardInput(); }
  void ClearError() override { port_->ClearError(); }

 private:
  std::unique_ptr<SerialPort> port_;
  std::shared_ptr<PortFaults> faults_;
};

// OpenSerialPort with the faults laid over what it opens.
inline auto FaultOpener(std::shared_ptr<PortFaults> faults) {
  return [faults](const std::string& path, SerialPort::OpenError& e,
                  std::string& message) -> std::unique_ptr<SerialPort> {
    if (faults->Removed) {
      e = SerialPort::OpenError::NotFound;
      message = path + ": " + std::strerror(ENXIO);
      return nullptr;
    }
    std::unique_ptr<SerialPort> port = OpenSerialPort(path, e, message);
    if (!port) return nullptr;
    return std::make_unique<FaultPort>(std::move(port), faults);
  };
}

}  // namespace vl::test
