#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "Clock.h"
#include "NetSocket.h"
#include "SerialPort.h"
#include "SimulatedCu.h"

namespace vl::sim {

enum class Pacing { Off, Baud9600 };

// Wire time in milliseconds of `bytes` at 9600 baud with 10 bits a byte, rounded up.
constexpr Tick WireTime(std::size_t bytes) {
  return static_cast<Tick>((bytes * 10 * 1000 + 9599) / 9600);
}

// Serves a SimulatedCu on the master side of a pseudo-terminal, or on a TCP port as a serial
// device server does (one client at a time); clients open DevicePath() as a serial port. The
// device stays while clients come and go, until Stop or the CU vanishes.
class SimServer {
 public:
  SimServer(CuConfig config, const Clock& clock, Pacing pacing = Pacing::Off);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Creates the device and starts serving; false with `error` set when it cannot. On Windows,
  // which has no pseudo-terminals, the device is a free TCP port on 127.0.0.1.
  bool Start(std::string* error);
  // Listens on `address`:`port` instead (port 0: any free one); DevicePath() is then
  // "tcp:ADDRESS:PORT" with the port listened on.
  bool StartTcp(const std::string& address, std::uint16_t port, std::string* error);
  const std::string& DevicePath() const { return path_; }
  // Idempotent; also interrupts a reply that is waiting for its time.
  void Stop();

  // For run-time faults and observations.
  SimulatedCu& Cu() { return cu_; }
  const SimulatedCu& Cu() const { return cu_; }

 private:
  void Run();
  // Wait up to IdlePollMs for the client's bytes and read them into `buffer`; 0 when none came.
  std::size_t ReadTerminal(std::span<std::uint8_t> buffer);
  // The TCP form also accepts a client when none is served (and starts `parser` afresh).
  std::size_t ReadTcp(std::span<std::uint8_t> buffer, FrameParser& parser);
  void Serve(const LinkFrame& request);
  // False when the wait was cut short by Stop.
  bool Wait(Tick ms);
  void Write(std::span<const std::uint8_t> bytes);
  void CloseDevice();

  SimulatedCu cu_;
  const Clock& clock_;
  const Pacing pacing_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;  // held so that the device outlives its clients
  net::Socket listener_ = net::NoSocket;
  net::Socket client_ = net::NoSocket;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable stopped_;
  WakeSignal wake_;
};

}  // namespace vl::sim
