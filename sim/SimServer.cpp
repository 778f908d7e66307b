/*
 * Runs a SimulatedCu behind a serial-like device: either a pseudo-terminal whose slave side other
 * programs open, or a TCP listener serving one client at a time. Start or StartTcp opens the
 * device and launches one worker thread in Run. The thread polls for bytes with a short timeout,
 * feeds them through a FrameParser, and answers each complete frame through Serve. Serve may wait
 * for the reply's delay and wire time before writing. Stop, which the destructor also calls, sets
 * stopping_, wakes both the poll and any delay wait, joins the thread and closes every handle.
 */
#include "SimServer.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vl::sim {

namespace {

// How soon a vanishing CU is noticed while no request arrives.
constexpr int IdlePollMs = 10;

#ifndef _WIN32
// Appends strerror(errno); it must be called right after the failing call, before anything else
// can change errno.
std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}
#endif

#ifdef _WIN32
using PollEntry = WSAPOLLFD;
// Wraps each platform's poll so that ReadTcp makes one call on both systems.
int PollSockets(PollEntry* entries, unsigned count, int ms) {
  return WSAPoll(entries, count, ms);
}
#else
using PollEntry = pollfd;
int PollSockets(PollEntry* entries, unsigned count, int ms) {
  return poll(entries, count, ms);
}
#endif

}  // namespace

SimServer::SimServer(CuConfig config, const Clock& clock, Pacing pacing)
    : cu_(std::move(config), clock), clock_(clock), pacing_(pacing) {}

SimServer::~SimServer() {
  Stop();
}

bool SimServer::Start(std::string* error) {
  // thread_ stays joinable until Stop joins it, even after Run has returned on a vanished CU, so
  // such a server also refuses a second start.
  if (thread_.joinable()) {
    *error = "the simulator is already running";
    return false;
  }
#ifdef _WIN32
  // Windows has no pseudo-terminals: the device is a TCP port of this machine.
  return StartTcp("127.0.0.1", 0, error);
#else
  // Non-blocking so that reads and writes on the master never hang the worker; O_NOCTTY keeps it
  // from becoming this process's controlling terminal.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) {
    *error = SystemError("posix_openpt");
    return false;
  }
  std::array<char, 128> name{};
  // grantpt and unlockpt must succeed before the slave can be opened; ptsname_r writes its path
  // into the 128-byte buffer.
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name.data(), name.size()) != 0) {
    *error = SystemError("pseudo-terminal set-up");
    CloseDevice();
    return false;
  }
  // Kept open in slave_ so the terminal stays in existence while clients open and close it; the
  // line settings below are also made through it.
  slave_ = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
    *error = SystemError(name.data());
    CloseDevice();
    return false;
  }
  // Raw from the start, so that whoever opens the device sees a plain 9600-baud line.
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  if (tcsetattr(slave_, TCSANOW, &t) != 0) {
    *error = SystemError(name.data());
    CloseDevice();
    return false;
  }
  path_ = name.data();
  // Reset before the thread starts, so a server stopped earlier can start again.
  stopping_ = false;
  thread_ = std::thread(&SimServer::Run, this);
  return true;
#endif
}

bool SimServer::StartTcp(const std::string& address, std::uint16_t port, std::string* error) {
  if (thread_.joinable()) {
    *error = "the simulator is already running";
    return false;
  }
  if (!net::Init(error)) return false;
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  // Only dotted IPv4 text is accepted; a host name fails here, before any socket exists.
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    *error = "'" + address + "' is not an IPv4 address";
    return false;
  }
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const int on = 1;
  // A restarted simulator gets its port back at once.
  if (listener_ != net::NoSocket)
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  socklen_t length = sizeof where;
  // Any failure in this chain closes the listener through CloseDevice. getsockname reads back the
  // port actually bound, which is what DevicePath shows when `port` was 0.
  if (listener_ == net::NoSocket ||
      bind(listener_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      listen(listener_, 1) != 0 || !net::SetNonBlocking(listener_) ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
    *error = address + ":" + std::to_string(port) + ": " + net::ErrorText(net::LastError());
    CloseDevice();
    return false;
  }
  path_ = "tcp:" + address + ":" + std::to_string(ntohs(where.sin_port));
  stopping_ = false;
  thread_ = std::thread(&SimServer::Run, this);
  return true;
}

void SimServer::Stop() {
  {
    // Set under mutex_, so a Wait that has just tested its predicate cannot miss the notification
    // that follows.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  // Wakes the poll in ReadTerminal at once; the TCP path sees stopping_ within IdlePollMs instead.
  wake_.Notify();
  if (thread_.joinable()) thread_.join();
  // Closes after the join, so the worker never uses a handle while it is being closed; a second
  // Stop finds the thread not joinable.
  CloseDevice();
}

void SimServer::Run() {
  // One parser for the life of the thread, so a frame split across reads is joined up; ReadTcp
  // resets it for each new client.
  FrameParser parser;
  std::array<std::uint8_t, 256> buffer{};
  while (!stopping_) {
    // Checked on each pass, at most about IdlePollMs apart when no bytes come. After CloseDevice
    // the thread ends by itself, and Stop only joins it.
    if (cu_.Vanished()) {
      // The line goes dead as when the CU is unplugged: clients see a hang-up.
      CloseDevice();
      return;
    }
    const std::size_t n =
        listener_ != net::NoSocket ? ReadTcp(buffer, parser) : ReadTerminal(buffer);
    // Once Stop is requested, the rest of the buffer is dropped.
    for (std::size_t i = 0; i < n && !stopping_; ++i) {
      if (parser.ParseByte(buffer[i])) Serve(parser.Frame());
    }
  }
}

std::size_t SimServer::ReadTerminal(std::span<std::uint8_t> buffer) {
#ifdef _WIN32
  (void)buffer;
  return 0;
#else
  pollfd fds[2] = {{master_, POLLIN, 0}, {wake_.Fd(), POLLIN, 0}};
  // Timeout and poll error both return 0; Run simply loops.
  if (poll(fds, 2, IdlePollMs) <= 0) return 0;
  // Draining keeps the wake signal from making every later poll return at once.
  if (fds[1].revents & POLLIN) wake_.Drain();
  if (!(fds[0].revents & POLLIN)) return 0;
  const ssize_t n = read(master_, buffer.data(), buffer.size());
  // A failed read, including EAGAIN on the non-blocking master, counts as no bytes.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
#endif
}

std::size_t SimServer::ReadTcp(std::span<std::uint8_t> buffer, FrameParser& parser) {
  // Stop is seen within IdlePollMs: Winsock cannot wait on the wake signal with the sockets.
  // A device server's port takes one client: the next waits in the backlog until this one
  // has left.
  const bool serving = client_ != net::NoSocket;
  PollEntry entry{serving ? client_ : listener_, POLLIN, 0};
  if (PollSockets(&entry, 1, IdlePollMs) <= 0) return 0;
  if (!serving) {
    // Accepting uses up this pass; the new client's bytes are read on the next one.
    client_ = accept(listener_, nullptr, nullptr);
    if (client_ != net::NoSocket) {
      net::SetNonBlocking(client_);
      const int on = 1;
      setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      // Without the reset, a half-received frame of the previous client would prefix the new
      // client's bytes.
      parser.Reset();
    }
    return 0;
  }
  const auto n =
      recv(client_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
  if (n > 0) return static_cast<std::size_t>(n);
  // recv returning 0 means the client closed its end. Any error other than would-block also drops
  // the client, and the next pass listens again.
  if (n == 0 || !net::WouldBlock(net::LastError())) {
    net::Close(client_);
    client_ = net::NoSocket;
  }
  return 0;
}

void SimServer::Serve(const LinkFrame& request) {
  const std::optional<Reply> reply = cu_.Handle(request);
  if (!reply) return;
  std::array<std::uint8_t, MaxFrameLength> frame{};
  const std::size_t length = EncodeReply(*reply, frame);
  Tick wait = reply->Delay;
  // Adds the line time of request and reply at 9600 baud. For example, DataLength 2 and a 10-byte
  // reply give 19 bytes, and WireTime(19) = (190000 + 9599) / 9600 = 20 ms.
  if (pacing_ == Pacing::Baud9600) wait += WireTime(request.DataLength + 7u + length);
  // No reply is written if Stop cuts the wait short or the CU vanishes during it.
  if (!Wait(wait) || cu_.Vanished()) return;
  Write({frame.data(), length});
}

bool SimServer::Wait(Tick ms) {
  // A zero delay skips the lock, so unpaced replies never contend with Stop.
  if (ms == 0) return true;
  std::unique_lock lock(mutex_);
  // clock_.WaitFor is given stopping_ as its predicate; the result is negated so that true means
  // the wait ran its full length.
  return !clock_.WaitFor(stopped_, lock, ms, [this] { return stopping_.load(); });
}

void SimServer::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
#ifdef _WIN32
    const int n = send(client_, reinterpret_cast<const char*>(bytes.data()),
                       static_cast<int>(bytes.size()), 0);
#else
    // With a TCP client connected the reply goes to the client, otherwise to the terminal master;
    // MSG_NOSIGNAL keeps a departed client from raising SIGPIPE.
    const ssize_t n = client_ != net::NoSocket
                          ? send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                          : write(master_, bytes.data(), bytes.size());
    // An interrupted call is retried with the same bytes.
    if (n < 0 && errno == EINTR) continue;
#endif
    // A full line buffer means nobody reads the device: the rest is lost, as on a real line.
    if (n <= 0) return;
    // A partial write advances the span, and the loop sends the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

void SimServer::CloseDevice() {
#ifndef _WIN32
  // Closes the slave before the master. Handles already at -1 are skipped, so a repeated call
  // closes nothing twice.
  for (int* fd : {&slave_, &master_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
#endif
  // NoSocket is also how Run, ReadTcp and Write tell which device form is open and whether a
  // client is served.
  for (net::Socket* s : {&client_, &listener_}) {
    net::Close(*s);
    *s = net::NoSocket;
  }
}

}  // namespace vl::sim
