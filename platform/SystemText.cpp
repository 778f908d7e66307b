/*
 * Turns system error codes into readable UTF-8 text. On Windows it also converts UTF-8 to UTF-16
 * and builds a CreateProcessW command line. CommandLine quotes each argument through
 * CommandLineArgument, which first widens it with Widen.
 */
#include "SystemText.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vl {

std::string ErrnoText(int error) {
  return std::strerror(error);
}

#ifdef _WIN32
std::wstring Widen(const std::string& text) {
  // Sizing the buffer by the byte count is enough, since no UTF-8 text yields more UTF-16 units
  // than it has bytes; a failed conversion returns 0 and leaves the result empty.
  std::wstring wide(text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return wide;
}

namespace {

// One argument as a program's start-up code splits it again: quoted when it holds a space, tab
// or quote (or is empty), backslashes before a quote doubled.
std::wstring CommandLineArgument(const std::string& argument) {
  const std::wstring wide = Widen(argument);
  // An empty argument is still quoted, so it survives as an argument of its own.
  if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) return wide;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : wide) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled plus one that escapes the quote, so a\"b becomes
    // "a\\\"b"; backslashes elsewhere stay single.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L'"';
}

}  // namespace

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring line = CommandLineArgument(program);
  for (const std::string& argument : arguments) line += L" " + CommandLineArgument(argument);
  return line;
}

std::string WindowsErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, which is why it is released with LocalFree below.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (n > 0) {
    // The first call only measures the UTF-8 size; the second fills the string.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), result.data(), size, nullptr,
                        nullptr);
  }
  if (text) LocalFree(text);
  while (!result.empty() && std::strchr("\r\n. ", result.back())) result.pop_back();
  // With no text left, the bare code is given, such as "error 5".
  return result.empty() ? "error " + std::to_string(code) : result;
}
#endif

}  // namespace vl
