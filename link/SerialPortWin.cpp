// The serial port on Windows: the same behaviour as the termios port behind the same interface.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "SerialDeviceCalls.h"
#include "SerialPort.h"
#include "SystemText.h"
#include "TcpPort.h"

namespace vl {

WakeSignal::WakeSignal() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

WakeSignal::~WakeSignal() {
  if (event_) CloseHandle(event_);
}

void WakeSignal::Notify() {
  SetEvent(event_);
}

// An auto-reset event is consumed by the wait that it ends, or by a look.
void WakeSignal::Drain() {
  WaitForSingleObject(event_, 0);
}

bool WakeSignal::Wait(Tick ms) {
  return WaitForSingleObject(event_, ms) == WAIT_OBJECT_0;
}

SerialDeviceCalls& SerialCalls() {
  static SerialDeviceCalls calls;
  return calls;
}

namespace {

// What a removed adapter or a dead driver answers: the port is gone, as after a hang-up.
bool IsGone(DWORD error) {
  switch (error) {
    case ERROR_OPERATION_ABORTED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NOT_READY:
      return true;
    default:
      return false;
  }
}

// Reads wait with one overlapped read of a single byte kept pending, on the read's event and the
// worker's wake event. No comm events and no read time-outs: Wine delivers neither right on a
// pseudo-terminal, and a read that ends by its time-out there fails with ERROR_TIMEOUT, which
// counts as no bytes.
class WindowsSerialPort final : public SerialPort {
 public:
  WindowsSerialPort(HANDLE h, const SerialDeviceCalls& calls) : handle_(h), sys_(calls) {
    read_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    write_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~WindowsSerialPort() override {
    // The worker thread issued the reads; the owner closes the port from another thread.
    sys_.CancelIoEx(handle_, nullptr);
    DWORD n = 0;
    if (readPending_) sys_.GetOverlappedResult(handle_, &read_, &n, TRUE);
    if (writePending_) sys_.GetOverlappedResult(handle_, &write_, &n, TRUE);
    CloseHandle(read_.hEvent);
    CloseHandle(write_.hEvent);
    sys_.CloseHandle(handle_);
  }

  PollResult Poll(Tick ms, WakeSignal& wake) override {
    if (!held_ && !gone_ && !readPending_) StartRead();
    if (!held_ && !gone_ && readPending_) {
      const HANDLE handles[2] = {read_.hEvent, static_cast<HANDLE>(wake.Event())};
      if (WaitForMultipleObjects(2, handles, FALSE, ms) == WAIT_OBJECT_0) FinishRead(FALSE);
    }
    PollResult result;
    result.HungUp = gone_;
    result.Readable = held_ && !gone_;
    return result;
  }

  std::size_t Read(std::span<std::uint8_t> out) override {
    std::size_t n = 0;
    if (held_ && !out.empty()) {
      out[n++] = byte_;
      held_ = false;
    }
    // The rest of what the driver holds, which a read of that many bytes gets at once.
    DWORD errors = 0;
    COMSTAT status{};
    if (gone_ || readPending_ || n == out.size() || !sys_.ClearCommError(handle_, &errors, &status))
      return n;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, out.size() - n));
    if (want == 0) return n;
    OVERLAPPED more{};
    more.hEvent = read_.hEvent;
    ResetEvent(more.hEvent);
    DWORD got = 0;
    if (sys_.ReadFile(handle_, out.data() + n, want, nullptr, &more) ||
        GetLastError() == ERROR_IO_PENDING) {
      if (sys_.GetOverlappedResult(handle_, &more, &got, TRUE)) return n + got;
    }
    Failed(GetLastError());
    return n;
  }

  WriteResult Write(std::span<const std::uint8_t> bytes) override {
    if (gone_) return {0, true};
    if (writePending_) {
      DWORD n = 0;
      if (!sys_.GetOverlappedResult(handle_, &write_, &n, FALSE)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return {0, false};  // the driver is still sending
        writePending_ = false;
        Failed(error);
        return {0, true};
      }
      writePending_ = false;
    }
    // The driver takes the bytes from our buffer while the write is pending.
    const std::size_t n = std::min(bytes.size(), outgoing_.size());
    std::copy_n(bytes.begin(), n, outgoing_.begin());
    ResetEvent(write_.hEvent);
    if (!sys_.WriteFile(handle_, outgoing_.data(), static_cast<DWORD>(n), nullptr, &write_)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) {
        Failed(error);
        return {0, true};
      }
      writePending_ = true;
    }
    return {n, false};
  }

  void DiscardOutput() override { sys_.PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR); }
  void DiscardInput() override {
    sys_.PurgeComm(handle_, PURGE_RXCLEAR);
    held_ = false;
  }
  void ClearError() override {
    DWORD errors = 0;
    sys_.ClearCommError(handle_, &errors, nullptr);
  }

 private:
  void StartRead() {
    ResetEvent(read_.hEvent);
    if (sys_.ReadFile(handle_, &byte_, 1, nullptr, &read_)) {
      readPending_ = true;
      FinishRead(TRUE);
    } else if (const DWORD error = GetLastError(); error == ERROR_IO_PENDING) {
      readPending_ = true;
    } else {
      Failed(error);
    }
  }

  void FinishRead(BOOL wait) {
    DWORD n = 0;
    if (sys_.GetOverlappedResult(handle_, &read_, &n, wait)) {
      readPending_ = false;
      held_ = n == 1;
      return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) return;
    readPending_ = false;
    Failed(error);
  }

  void Failed(DWORD error) {
    if (error != ERROR_TIMEOUT && IsGone(error)) gone_ = true;
  }

  HANDLE handle_;
  const SerialDeviceCalls sys_;
  OVERLAPPED read_{};
  OVERLAPPED write_{};
  bool readPending_ = false;
  bool writePending_ = false;
  bool held_ = false;  // byte_ came in and is not read yet
  bool gone_ = false;  // the device failed for good: a hang-up until the port is opened again
  std::uint8_t byte_ = 0;
  std::array<std::uint8_t, 1024> outgoing_{};
};

// "COM12" names the device \\.\COM12 (the short form reaches COM1..COM9 only); other names are
// used as given.
std::string DeviceName(const std::string& path) {
  if (path.size() > 3 && std::equal(path.begin(), path.begin() + 3, "COM", [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == b;
      })) {
    int n = 0;
    const auto [end, ec] = std::from_chars(path.data() + 3, path.data() + path.size(), n);
    if (ec == std::errc{} && end == path.data() + path.size() && n > 0)
      return "\\\\.\\COM" + std::to_string(n);
  }
  return path;
}

bool Configure(HANDLE h, const SerialDeviceCalls& sys) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!sys.GetCommState(h, &dcb)) return false;
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!sys.SetCommState(h, &dcb)) return false;
  // No time-outs: a read ends when its bytes are in, a write when they are sent.
  COMMTIMEOUTS timeouts{};
  if (!sys.SetCommTimeouts(h, &timeouts)) return false;
  // DTR and RTS held inactive. A port without modem lines refuses, which is not an error.
  sys.EscapeCommFunction(h, CLRDTR);
  sys.EscapeCommFunction(h, CLRRTS);
  return true;
}

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& path, SerialPort::OpenError& error,
                                           std::string& message) {
  if (IsTcpDevice(path)) return OpenTcpPort(path, error, message);
  const SerialDeviceCalls sys = SerialCalls();
  const auto fail = [&](SerialPort::OpenError e, const std::string& reason,
                        HANDLE h = INVALID_HANDLE_VALUE) {
    if (h != INVALID_HANDLE_VALUE) sys.CloseHandle(h);
    error = e;
    message = path + ": " + reason;
    return nullptr;
  };
  // Not shared: a second program's open fails while this one holds the port.
  const HANDLE h = sys.CreateFile(Widen(DeviceName(path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION)
      return fail(SerialPort::OpenError::InUse,
                  WindowsErrorText(e) + "; another program may be using the port");
    return fail(SerialPort::OpenError::NotFound, WindowsErrorText(e));
  }
  DCB probe{};
  probe.DCBlength = sizeof probe;
  if (sys.GetFileType(h) != FILE_TYPE_CHAR || !sys.GetCommState(h, &probe))
    return fail(SerialPort::OpenError::NotSerial, "not a serial device", h);
  if (!Configure(h, sys))
    return fail(SerialPort::OpenError::Configure,
                "cannot be configured as a serial port (" + WindowsErrorText(GetLastError()) + ")",
                h);
  sys.PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  error = SerialPort::OpenError::None;
  return std::make_unique<WindowsSerialPort>(h, sys);
}

std::string DeviceForPortNumber(int portNumber) {
  return "COM" + std::to_string(portNumber);
}

}  // namespace vl
