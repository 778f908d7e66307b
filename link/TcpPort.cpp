/*
 * Presents a TCP connection to a device server as a SerialPort. OpenTcpPort parses
 * "tcp:HOST:PORT", resolves the host and tries each resolved address with a non-blocking connect
 * bounded by ConnectWaitMs, wrapping the first socket that connects. TcpPort maps Read and Write
 * to recv and send. Poll waits on both the socket and the caller's wake signal, so a wake-up from
 * another thread ends the wait early. Once closed_ is set, every later Peek reports a hang-up, so
 * the connection stays closed until a new port is opened.
 */
#include "TcpPort.h"

#include "NetSocket.h"

#ifdef _WIN32
#include <windows.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#endif

namespace vl {

namespace {

#ifdef _WIN32
constexpr int SendFlags = 0;
using Length = int;
#else
// MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
constexpr int SendFlags = MSG_NOSIGNAL;
using Length = std::size_t;
#endif

class TcpPort final : public SerialPort {
 public:
  explicit TcpPort(net::Socket s) : socket_(s) {
#ifdef _WIN32
    event_ = WSACreateEvent();
    // event_ is signalled on incoming data or close, so Poll can wait on it alongside the wake
    // event.
    WSAEventSelect(socket_, event_, FD_READ | FD_CLOSE);
#endif
  }
  ~TcpPort() override {
#ifdef _WIN32
    WSAEventSelect(socket_, nullptr, 0);
    WSACloseEvent(event_);
#endif
    net::Close(socket_);
  }

  PollResult Poll(Tick ms, WakeSignal& wake) override {
    // Data already buffered, or a known hang-up, is reported without sleeping.
    PollResult result = Peek();
    if (result.Readable || result.HungUp) return result;
#ifdef _WIN32
    const HANDLE handles[2] = {event_, wake.Event()};
    const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, ms);
    // Result index 1 is the wake event; draining it keeps it from staying signalled.
    if (woke == WAIT_OBJECT_0 + 1) wake.Drain();
    WSANETWORKEVENTS events{};
    WSAEnumNetworkEvents(socket_, event_, &events);
#else
    pollfd p[2] = {{socket_, POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
    // On a timeout or a failed poll, the first Peek result is returned, with neither flag set.
    if (poll(p, 2, static_cast<int>(ms)) <= 0) return result;
    if (p[1].revents & POLLIN) wake.Drain();
#endif
    return Peek();
  }

  std::size_t Read(std::span<std::uint8_t> out) override {
    const auto n =
        recv(socket_, reinterpret_cast<char*>(out.data()), static_cast<Length>(out.size()), 0);
    // An error, a would-block and a peer close all give 0. The worker treats a first read of 0
    // after a readable poll as a lost connection.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  WriteResult Write(std::span<const std::uint8_t> bytes) override {
    const auto n = send(socket_, reinterpret_cast<const char*>(bytes.data()),
                        static_cast<Length>(bytes.size()), SendFlags);
    // A short send is not an error: the caller keeps the untaken bytes and offers them again.
    if (n >= 0) return {static_cast<std::size_t>(n), false};
    const int e = net::LastError();
    if (net::WouldBlock(e)) return {0, false};
    // Any other send error is final.
    closed_ = true;
    return {0, true};
  }

  // What was sent has left; there is no output queue of ours to drop.
  void DiscardOutput() override {}
  void DiscardInput() override {
    std::uint8_t sink[256];
    // The socket is non-blocking, so this stops as soon as nothing is left to read.
    while (Read(sink) > 0) {
    }
  }
  // A closed connection stays closed until the port is opened again.
  void ClearError() override {}

 private:
  // Without waiting: bytes to read, or a connection the peer closed (a hang-up).
  PollResult Peek() {
    PollResult result;
    if (closed_) {
      result.HungUp = true;
      return result;
    }
    char byte = 0;
    // MSG_PEEK leaves the byte queued, so Read still returns it.
    const auto n = recv(socket_, &byte, 1, MSG_PEEK);
    if (n > 0) {
      result.Readable = true;
    } else if (n == 0 || !net::WouldBlock(net::LastError())) {
      closed_ = true;
      result.HungUp = true;
    }
    return result;
  }

  net::Socket socket_;
  bool closed_ = false;
#ifdef _WIN32
  WSAEVENT event_;
#endif
};

// Connects `s` to `address` within ConnectWaitMs; 0 or the socket error.
int Connect(net::Socket s, const addrinfo& address) {
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return 0;
  int e = net::LastError();
  if (!net::WouldBlock(e)) return e;
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  // For example, 5000 ms gives {5, 0}: five seconds and no microseconds.
  timeval wait{ConnectWaitMs / 1000, (ConnectWaitMs % 1000) * 1000};
  const int ready = select(static_cast<int>(s + 1), nullptr, &writable, &failed, &wait);
  // -1 marks a time-out, which cannot be confused with a positive socket error.
  if (ready == 0) return -1;
  socklen_t length = sizeof e;
  // SO_ERROR reads 0 after a successful connect, or else the error that ended it.
  e = 0;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &length) != 0)
    e = net::LastError();
  return e;
}

}  // namespace

bool IsTcpDevice(std::string_view path) {
  return path.starts_with(TcpDevicePrefix);
}

std::unique_ptr<SerialPort> OpenTcpPort(const std::string& path, SerialPort::OpenError& error,
                                        std::string& message) {
  const auto fail = [&](SerialPort::OpenError e, const std::string& reason) {
    error = e;
    message = path + ": " + reason;
    return nullptr;
  };
  std::string host;
  std::uint16_t port = 0;
  // "tcp:host:4001" leaves "host:4001" to split. A port of 0 is rejected.
  if (!net::SplitHostPort(std::string_view(path).substr(TcpDevicePrefix.size()), "", host, port) ||
      port == 0)
    return fail(SerialPort::OpenError::NotFound, "not an address of the form tcp:HOST:PORT");
  std::string reason;
  if (!net::Init(&reason)) return fail(SerialPort::OpenError::NotFound, reason);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int e = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); e != 0)
    return fail(SerialPort::OpenError::NotFound, "unknown host (" + net::ResolveErrorText(e) + ")");
  // Only the error of the last address tried is kept for the message.
  int lastError = 0;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const net::Socket s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == net::NoSocket) {
      lastError = net::LastError();
      continue;
    }
    // If SetNonBlocking fails, lastError keeps its earlier value.
    if (net::SetNonBlocking(s) && (lastError = Connect(s, *a)) == 0) {
      freeaddrinfo(found);
      // Frames are small and the link waits for each reply: send each at once.
      int on = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      error = SerialPort::OpenError::None;
      return std::make_unique<TcpPort>(s);
    }
    net::Close(s);
  }
  freeaddrinfo(found);
  // A lastError of -1 from Connect is reported as a time-out.
  return fail(SerialPort::OpenError::NotFound,
              lastError < 0 ? "no answer within " + std::to_string(ConnectWaitMs / 1000) + " s"
                            : net::ErrorText(lastError));
}

}  // namespace vl
