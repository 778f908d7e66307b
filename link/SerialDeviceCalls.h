#pragma once

#include <windows.h>

namespace vl {

// The Win32 calls the serial port makes on its device, in one table so that a test can put a
// driver of its own behind the port. Events and waits stay the system's.
struct SerialDeviceCalls {
  decltype(&::CreateFileW) CreateFile = &::CreateFileW;
  decltype(&::GetFileType) GetFileType = &::GetFileType;
  decltype(&::GetCommState) GetCommState = &::GetCommState;
  decltype(&::SetCommState) SetCommState = &::SetCommState;
  decltype(&::SetCommTimeouts) SetCommTimeouts = &::SetCommTimeouts;
  decltype(&::EscapeCommFunction) EscapeCommFunction = &::EscapeCommFunction;
  decltype(&::PurgeComm) PurgeComm = &::PurgeComm;
  decltype(&::ClearCommError) ClearCommError = &::ClearCommError;
  decltype(&::ReadFile) ReadFile = &::ReadFile;
  decltype(&::WriteFile) WriteFile = &::WriteFile;
  decltype(&::GetOverlappedResult) GetOverlappedResult = &::GetOverlappedResult;
  decltype(&::CancelIoEx) CancelIoEx = &::CancelIoEx;
  decltype(&::CloseHandle) CloseHandle = &::CloseHandle;
};

// The calls a port opened from now on makes (it keeps its own copy): the system's unless
// replaced.
SerialDeviceCalls& SerialCalls();

}  // namespace vl
