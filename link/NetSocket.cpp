/*
 * Puts the socket calls that differ between Winsock and POSIX behind one set of functions, chosen
 * at compile time. It also parses host-and-port text the same way on both. On POSIX, Init has
 * nothing to do.
 */
#include "NetSocket.h"

#include <charconv>
#include <mutex>

#include "SystemText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vl::net {

#ifdef _WIN32

bool Init(std::string* error) {
  static std::once_flag once;
  static int result = 0;
  // call_once runs WSAStartup only on the first call; every later call reports the stored result.
  std::call_once(once, [] {
    WSADATA data{};
    result = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0 && error) *error = "the socket library cannot start: " + ErrorText(result);
  return result == 0;
}

void Close(Socket s) {
  if (s != NoSocket) closesocket(s);
}

bool SetNonBlocking(Socket s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

int LastError() {
  return WSAGetLastError();
}

std::string ErrorText(int code) {
  return WindowsErrorText(static_cast<unsigned long>(code));
}

// getaddrinfo answers with Winsock's codes.
std::string ResolveErrorText(int code) {
  return ErrorText(code);
}

bool WouldBlock(int code) {
  return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS;
}

#else

bool Init(std::string*) {
  return true;
}

void Close(Socket s) {
  if (s != NoSocket) close(s);
}

bool SetNonBlocking(Socket s) {
  const int flags = fcntl(s, F_GETFL);
  return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

int LastError() {
  return errno;
}

std::string ErrorText(int code) {
  return ErrnoText(code);
}

std::string ResolveErrorText(int code) {
  return gai_strerror(code);
}

bool WouldBlock(int code) {
  // EINTR is grouped with the would-block codes, so an interrupted call reads as a wait rather
  // than a failure.
  return code == EAGAIN || code == EWOULDBLOCK || code == EINPROGRESS || code == EINTR;
}

#endif

bool SplitHostPort(std::string_view text, std::string_view defaultHost, std::string& host,
                   std::uint16_t& port) {
  // rfind takes the last colon, so "host:5000" splits there; with no colon the whole text is the
  // port.
  const std::size_t colon = text.rfind(':');
  const std::string_view number = colon == std::string_view::npos ? text : text.substr(colon + 1);
  // A leading colon, as in ":5000", would leave the host empty, so it takes defaultHost instead.
  host = colon == std::string_view::npos || colon == 0 ? std::string(defaultHost)
                                                       : std::string(text.substr(0, colon));
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The number must fill the rest of the text and fit 16 bits, so "5000x" and "70000" both fail.
  if (ec != std::errc{} || end != number.data() + number.size() || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return !host.empty();
}

}  // namespace vl::net
