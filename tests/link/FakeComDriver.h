#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SerialDeviceCalls.h"

namespace vl::test {

// A COM port driver of the test's own behind the Win32 serial port, put in place of the system's
// device calls for the driver's life. It records what the port asked of it and completes the
// port's overlapped reads and writes when the test says so, as a real driver would: the result
// kept for GetOverlappedResult, the operation's event set. Calls come from any thread.
class FakeComDriver {
 public:
  // How the device answers; set before the open.
  DWORD OpenError = 0;  // CreateFile fails with it
  DWORD FileType = FILE_TYPE_CHAR;
  DWORD SetStateError = 0;     // SetCommState fails with it
  DWORD SetTimeoutsError = 0;  // SetCommTimeouts fails with it
  DWORD EscapeError = 0;       // EscapeCommFunction fails with it (Wine on a pseudo-terminal: 50)
  DCB Current{};               // the settings GetCommState reads
  bool HoldWrites = false;     // writes stay pending until CompleteWrite

  // What the port did.
  std::wstring OpenedName;
  DWORD OpenedAccess = 0, OpenedShare = ~0u, OpenedDisposition = 0, OpenedFlags = 0;
  std::optional<DCB> SetState;
  std::optional<COMMTIMEOUTS> SetTimeouts;
  std::vector<DWORD> Escapes, Purges;
  int Closes = 0;
  int WriteCalls = 0;

  FakeComDriver() : kept_(SerialCalls()) {
    Current.DCBlength = sizeof Current;
    Current.BaudRate = CBR_115200;
    Current.ByteSize = 7;
    Current.Parity = EVENPARITY;
    Current.StopBits = TWOSTOPBITS;
    Current.fOutxCtsFlow = Current.fOutxDsrFlow = Current.fOutX = Current.fInX = TRUE;
    Current.fDtrControl = DTR_CONTROL_HANDSHAKE;
    Current.fRtsControl = RTS_CONTROL_HANDSHAKE;
    Current.fNull = Current.fErrorChar = Current.fAbortOnError = Current.fDsrSensitivity = TRUE;
    Current.XonLim = 123;  // not the port's business: stays as read
    current_ = this;
    SerialDeviceCalls& calls = SerialCalls();
    calls.CreateFile = &CreateFileFake;
    calls.GetFileType = &GetFileTypeFake;
    calls.GetCommState = &GetCommStateFake;
    calls.SetCommState = &SetCommStateFake;
    calls.SetCommTimeouts = &SetCommTimeoutsFake;
    calls.EscapeCommFunction = &EscapeCommFunctionFake;
    calls.PurgeComm = &PurgeCommFake;
    calls.ClearCommError = &ClearCommErrorFake;
    calls.ReadFile = &ReadFileFake;
    calls.WriteFile = &WriteFileFake;
    calls.GetOverlappedResult = &GetOverlappedResultFake;
    calls.CancelIoEx = &CancelIoExFake;
    calls.CloseHandle = &CloseHandleFake;
  }
  ~FakeComDriver() {
    SerialCalls() = kept_;
    current_ = nullptr;
  }
  FakeComDriver(const FakeComDriver&) = delete;
  FakeComDriver& operator=(const FakeComDriver&) = delete;

  // Bytes from the line: a pending read takes them at once, the rest wait in the input buffer.
  void Arrive(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
    if (read_.Overlapped) FillRead();
  }
  // The pending read ends with `error` (Wine's 1460 for a read that timed out, or what a
  // removed adapter answers).
  void FailRead(DWORD error) {
    std::lock_guard lock(mutex_);
    Complete(read_, 0, error);
  }
  // Makes every read from now on fail at once with `error`, as a driver whose device is gone.
  void FailReadsAtOnce(DWORD error) {
    std::lock_guard lock(mutex_);
    readError_ = error;
  }
  // The pending write ends: its bytes sent, or failed with `error`.
  void CompleteWrite(DWORD error = 0) {
    std::lock_guard lock(mutex_);
    if (!write_.Overlapped) return;
    if (error == 0) Send(write_.Buffer, write_.Size);
    Complete(write_, error == 0 ? write_.Size : 0, error);
  }
  void FailWritesAtOnce(DWORD error) {
    std::lock_guard lock(mutex_);
    writeError_ = error;
  }
  bool ReadPending() {
    std::lock_guard lock(mutex_);
    return read_.Overlapped != nullptr;
  }
  std::vector<std::uint8_t> Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  inline static const HANDLE Device = reinterpret_cast<HANDLE>(std::uintptr_t{0x5e51a1});

 private:
  struct Pending {
    OVERLAPPED* Overlapped = nullptr;
    std::uint8_t* Buffer = nullptr;
    DWORD Size = 0;
  };
  struct Outcome {
    DWORD Bytes = 0;
    DWORD Error = 0;
  };

  // The driver reads the caller's buffer only when the write completes, as a real one may.
  void Send(const std::uint8_t* bytes, DWORD n) { sent_.insert(sent_.end(), bytes, bytes + n); }
  void FillRead() {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(read_.Size, incoming_.size()));
    std::copy_n(incoming_.begin(), n, read_.Buffer);
    incoming_.erase(incoming_.begin(), incoming_.begin() + n);
    Complete(read_, n, 0);
  }
  void Complete(Pending& op, DWORD bytes, DWORD error) {
    if (!op.Overlapped) return;
    done_[op.Overlapped] = {bytes, error};
    SetEvent(op.Overlapped->hEvent);
    op = {};
  }
  BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
  }

  static HANDLE WINAPI CreateFileFake(LPCWSTR name, DWORD access, DWORD share,
                                      LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                                      HANDLE) {
    FakeComDriver& d = *current_;
    std::lock_guard lock(d.mutex_);
    d.OpenedName = name;
    d.OpenedAccess = access;
    d.OpenedShare = share;
    d.OpenedDisposition = disposition;
    d.OpenedFlags = flags;
    if (d.OpenError == 0) return Device;
    SetLastError(d.OpenError);
    return INVALID_HANDLE_VALUE;
  }
  static DWORD WINAPI GetFileTypeFake(HANDLE) { return current_->FileType; }
  static BOOL WINAPI GetCommStateFake(HANDLE, LPDCB dcb) {
    *dcb = current_->Current;
    return TRUE;
  }
  static BOOL WINAPI SetCommStateFake(HANDLE, LPDCB dcb) {
    FakeComDriver& d = *current_;
    d.SetState = *dcb;
    return d.SetStateError ? d.Fail(d.SetStateError) : TRUE;
  }
  static BOOL WINAPI SetCommTimeoutsFake(HANDLE, LPCOMMTIMEOUTS timeouts) {
    FakeComDriver& d = *current_;
    d.SetTimeouts = *timeouts;
    return d.SetTimeoutsError ? d.Fail(d.SetTimeoutsError) : TRUE;
  }
  static BOOL WINAPI EscapeCommFunctionFake(HANDLE, DWORD function) {
    FakeComDriver& d = *current_;
    d.Escapes.push_back(function);
    return d.EscapeError ? d.Fail(d.EscapeError) : TRUE;
  }
  static BOOL WINAPI PurgeCommFake(HANDLE, DWORD flags) {
    FakeComDriver& d = *current_;
    std::lock_guard lock(d.mutex_);
    d.Purges.push_back(flags);
    if (flags & PURGE_RXCLEAR) d.incoming_.clear();
    return TRUE;
  }
  static BOOL WINAPI ClearCommErrorFake(HANDLE, LPDWORD errors, LPCOMSTAT status) {
    FakeComDriver& d = *current_;
    std::lock_guard lock(d.mutex_);
    if (errors) *errors = 0;
    if (status) {
      *status = {};
      status->cbInQue = static_cast<DWORD>(d.incoming_.size());
    }
    return TRUE;
  }
  static BOOL WINAPI ReadFileFake(HANDLE, LPVOID buffer, DWORD size, LPDWORD,
                                  LPOVERLAPPED overlapped) {
    FakeComDriver& d = *current_;
    std::lock_guard lock(d.mutex_);
    if (d.readError_) return d.Fail(d.readError_);
    d.read_ = {overlapped, static_cast<std::uint8_t*>(buffer), size};
    // Bytes already buffered: the read completes at once, as it does on Windows.
    if (!d.incoming_.empty()) {
      d.FillRead();
      return TRUE;
    }
    return d.Fail(ERROR_IO_PENDING);
  }
  static BOOL WINAPI WriteFileFake(HANDLE, LPCVOID buffer, DWORD size, LPDWORD,
                                   LPOVERLAPPED overlapped) {
    FakeComDriver& d = *current_;
    std::lock_guard lock(d.mutex_);
    ++d.WriteCalls;
    if (d.writeError_) return d.Fail(d.writeError_);
    const auto bytes = static_cast<const std::uint8_t*>(buffer);
    if (!d.HoldWrites) {
      d.Send(bytes, size);
      d.done_[overlapped] = {size, 0};
      SetEvent(overlapped->hEvent);
      return TRUE;
    }
    d.write_ = {overlapped, const_cast<std::uint8_t*>(bytes), size};
    return d.Fail(ERROR_IO_PENDING);
  }
  static BOOL WINAPI GetOverlappedResultFake(HANDLE, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL) {
    FakeComDriver& d = *current_;
    std::lock_guard lock(d.mutex_);
    // Nothing here completes by waiting: a wait for an operation still pending would hang.
    const auto found = d.done_.find(overlapped);
    if (found == d.done_.end()) return d.Fail(ERROR_IO_INCOMPLETE);
    const Outcome outcome = found->second;
    d.done_.erase(found);
    *bytes = outcome.Bytes;
    return outcome.Error ? d.Fail(outcome.Error) : TRUE;
  }
  static BOOL WINAPI CancelIoExFake(HANDLE, LPOVERLAPPED) {
    FakeComDriver& d = *current_;
    std::lock_guard lock(d.mutex_);
    d.Complete(d.read_, 0, ERROR_OPERATION_ABORTED);
    d.Complete(d.write_, 0, ERROR_OPERATION_ABORTED);
    return TRUE;
  }
  static BOOL WINAPI CloseHandleFake(HANDLE h) {
    FakeComDriver& d = *current_;
    std::lock_guard lock(d.mutex_);  // the worker closes a port it lost
    if (h != Device) return d.Fail(ERROR_INVALID_HANDLE);
    ++d.Closes;
    return TRUE;
  }

  inline static FakeComDriver* current_ = nullptr;
  SerialDeviceCalls kept_;
  std::mutex mutex_;
  std::deque<std::uint8_t> incoming_;
  std::vector<std::uint8_t> sent_;
  Pending read_, write_;
  std::map<OVERLAPPED*, Outcome> done_;
  DWORD readError_ = 0, writeError_ = 0;
};

}  // namespace vl::test
