#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <winsock2.h>
#endif

// The few socket calls the TCP link and the simulator's TCP server share, the same on POSIX
// and on Winsock.
namespace vl::net {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket NoSocket = INVALID_SOCKET;
#else
using Socket = int;
constexpr Socket NoSocket = -1;
#endif

// Starts the socket library once per process (Winsock); false with `error` when it cannot.
bool Init(std::string* error);
void Close(Socket s);
bool SetNonBlocking(Socket s);
// The last socket error, and its text.
int LastError();
std::string ErrorText(int code);
// For getaddrinfo's result.
std::string ResolveErrorText(int code);
// True for the error of an operation on a non-blocking socket that would have to wait.
bool WouldBlock(int code);

// "HOST:PORT" or ":PORT" / "PORT" (then `defaultHost`); false when the text is not that.
bool SplitHostPort(std::string_view text, std::string_view defaultHost, std::string& host,
                   std::uint16_t& port);

}  // namespace vl::net
