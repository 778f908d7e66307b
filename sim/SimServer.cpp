#include "SimServer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vl::sim {

namespace {

// How soon a vanishing CU is noticed while no request arrives.
constexpr int IdlePollMs = 10;

std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

SimServer::SimServer(CuConfig config, const Clock& clock, Pacing pacing)
    : cu_(std::move(config), clock), clock_(clock), pacing_(pacing) {}

SimServer::~SimServer() {
  Stop();
}

bool SimServer::Start(std::string* error) {
  if (thread_.joinable() || master_ >= 0) {
    *error = "the simulator is already running";
    return false;
  }
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) {
    *error = SystemError("posix_openpt");
    return false;
  }
  std::array<char, 128> name{};
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name.data(), name.size()) != 0) {
    *error = SystemError("pseudo-terminal set-up");
    CloseDevice();
    return false;
  }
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
  stopping_ = false;
  thread_ = std::thread(&SimServer::Run, this);
  return true;
}

void SimServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  wake_.Notify();
  if (thread_.joinable()) thread_.join();
  CloseDevice();
}

void SimServer::Run() {
  FrameParser parser;
  std::array<std::uint8_t, 256> buffer{};
  while (!stopping_) {
    if (cu_.Vanished()) {
      // The line goes dead as when the CU is unplugged: clients see a hang-up.
      CloseDevice();
      return;
    }
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_.Fd(), POLLIN, 0}};
    if (poll(fds, 2, IdlePollMs) <= 0) continue;
    if (fds[1].revents & POLLIN) wake_.Drain();
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = read(master_, buffer.data(), buffer.size());
    for (ssize_t i = 0; i < n && !stopping_; ++i) {
      if (parser.ParseByte(buffer[static_cast<std::size_t>(i)])) Serve(parser.Frame());
    }
  }
}

void SimServer::Serve(const LinkFrame& request) {
  const std::optional<Reply> reply = cu_.Handle(request);
  if (!reply) return;
  std::array<std::uint8_t, MaxFrameLength> frame{};
  const std::size_t length = EncodeReply(*reply, frame);
  Tick wait = reply->Delay;
  if (pacing_ == Pacing::Baud9600) wait += WireTime(request.DataLength + 7u + length);
  if (!Wait(wait) || cu_.Vanished()) return;
  Write({frame.data(), length});
}

bool SimServer::Wait(Tick ms) {
  if (ms == 0) return true;
  std::unique_lock lock(mutex_);
  return !clock_.WaitFor(stopped_, lock, ms, [this] { return stopping_.load(); });
}

void SimServer::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A full line buffer means nobody reads the device: the rest is lost, as on a real line.
    if (n <= 0) return;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

void SimServer::CloseDevice() {
  for (int* fd : {&slave_, &master_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace vl::sim
