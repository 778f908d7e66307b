#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Clock.h"

namespace vl {

// Wakes a thread that waits in SerialPort::Poll or WakeSignal::Wait before its period ends.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Callable from any thread.
  void Notify();
  // Waits until notified or `ms` have passed, and consumes the notification; true if notified.
  bool Wait(Tick ms);
  // For SerialPort::Poll: what to wait on (the pipe's readable end, on Windows an auto-reset
  // event), and emptying it.
#ifdef _WIN32
  void* Event() const {
    return event_;
  }
#else
  int Fd() const {
    return fds_[0];
  }
#endif
  void Drain();

 private:
#ifdef _WIN32
  void* event_ = nullptr;
#else
  int fds_[2] = {-1, -1};
#endif
};

// One serial device, raw 9600 8N1 without flow control, opened exclusively and non-blocking.
class SerialPort {
 public:
  enum class OpenError { None, NotFound, InUse, Configure, NotSerial, Denied };
  struct PollResult {
    bool Readable = false;
    bool LineError = false;  // a line error: discard input, clear the error
    bool HungUp = false;     // the line is gone (the adapter pulled, the other side closed)
  };
  struct WriteResult {
    std::size_t Taken = 0;   // bytes the driver took
    bool LineError = false;  // the device failed the write (EIO, removed): not worth retrying
  };

  virtual ~SerialPort() = default;

  // Waits up to `ms` for received bytes, a line error or `wake`.
  virtual PollResult Poll(Tick ms, WakeSignal& wake) = 0;
  // Reads what is buffered, at most out.size() bytes, without waiting; 0 when nothing is. After a
  // poll that found the port readable, 0 means the line hung up.
  virtual std::size_t Read(std::span<std::uint8_t> out) = 0;
  // Hands bytes to the driver without waiting; it may take fewer than offered.
  virtual WriteResult Write(std::span<const std::uint8_t> bytes) = 0;
  virtual void DiscardOutput() = 0;
  virtual void DiscardInput() = 0;
  // After a line error: clears the device's error state so that I/O continues.
  virtual void ClearError() = 0;
};

// Opens `path`: a serial device (termios; on Windows COMn or a device name) or "tcp:HOST:PORT"
// (TcpPort.h). On failure returns null and sets `error` and `message`, which
// names the device and the reason.
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& path, SerialPort::OpenError& error,
                                           std::string& message);

// The device for COM port number n: /dev/ttyS<n-1>, on Windows COMn.
std::string DeviceForPortNumber(int portNumber);

}  // namespace vl
