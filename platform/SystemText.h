#pragma once

#include <string>
#include <vector>

// The system's own words for an error, the same call on every platform. Every folder may use it.
namespace vl {

// For an errno value (strerror's text).
std::string ErrnoText(int error);

#ifdef _WIN32
// For a Win32 or Winsock error code (FormatMessage's text, without its closing full stop).
std::string WindowsErrorText(unsigned long code);
// UTF-8 text in the UTF-16 the wide Win32 calls take.
std::wstring Widen(const std::string& text);
// The command line CreateProcessW takes for `program` and its UTF-8 `arguments`, each quoted so
// that the program's start-up code splits it again as it was given.
std::wstring CommandLine(const std::string& program, const std::vector<std::string>& arguments);
#endif

}  // namespace vl
