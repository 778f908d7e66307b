#pragma once

#include <string>

// The system's own words for an error, the same call on every platform. Every folder may use it.
namespace vl {

// For an errno value (strerror's text).
std::string ErrnoText(int error);

#ifdef _WIN32
// For a Win32 or Winsock error code (FormatMessage's text, without its closing full stop).
std::string WindowsErrorText(unsigned long code);
// UTF-8 text in the UTF-16 the wide Win32 calls take.
std::wstring Widen(const std::string& text);
// One UTF-8 argument of a command line as a program's start-up code splits it again: quoted when
// it holds a space, tab or quote (or is empty), backslashes before a quote doubled.
std::wstring CommandLineArgument(const std::string& argument);
#endif

}  // namespace vl
