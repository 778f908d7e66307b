#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TcpPort.h"

namespace vl {

WakeSignal::WakeSignal() {
  if (pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
}

WakeSignal::~WakeSignal() {
  for (int fd : fds_)
    if (fd >= 0) close(fd);
}

void WakeSignal::Notify() {
  const std::uint8_t one = 1;
  // A full pipe already holds a wake-up; nothing is lost by ignoring that.
  [[maybe_unused]] ssize_t n = write(fds_[1], &one, 1);
}

void WakeSignal::Drain() {
  std::uint8_t sink[64];
  while (read(fds_[0], sink, sizeof sink) > 0) {
  }
}

bool WakeSignal::Wait(Tick ms) {
  pollfd p{fds_[0], POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(ms)) <= 0) return false;
  Drain();
  return true;
}

namespace {

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(int fd) : fd_(fd) {}
  ~PosixSerialPort() override {
    // Closing the descriptor also releases the flock; TIOCEXCL goes with the last close.
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }

  PollResult Poll(Tick ms, WakeSignal& wake) override {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
    PollResult result;
    if (poll(p, 2, static_cast<int>(ms)) <= 0) return result;
    if (p[1].revents & POLLIN) wake.Drain();
    // A hung-up pseudo-terminal reports POLLIN with POLLHUP and then reads 0 bytes for ever.
    result.HungUp = (p[0].revents & (POLLHUP | POLLNVAL)) != 0;
    result.LineError = !result.HungUp && (p[0].revents & POLLERR) != 0;
    result.Readable = !result.HungUp && !result.LineError && (p[0].revents & POLLIN) != 0;
    return result;
  }

  std::size_t Read(std::span<std::uint8_t> out) override {
    const ssize_t n = read(fd_, out.data(), out.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  WriteResult Write(std::span<const std::uint8_t> bytes) override {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n >= 0) return {static_cast<std::size_t>(n), false};
    return {0, errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR};
  }

  void DiscardOutput() override { tcflush(fd_, TCOFLUSH); }
  void DiscardInput() override { tcflush(fd_, TCIFLUSH); }
  // termios keeps no sticky error state; a hang-up clears when the peer reopens.
  void ClearError() override {}

 private:
  int fd_;
};

bool Configure(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // DTR and RTS held inactive. A pseudo-terminal has no modem lines and refuses the request,
  // which is not an error.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return false;
  return true;
}

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& path, SerialPort::OpenError& error,
                                           std::string& message) {
  if (IsTcpDevice(path)) return OpenTcpPort(path, error, message);
  const auto fail = [&](SerialPort::OpenError e, const std::string& reason, int fd = -1) {
    if (fd >= 0) close(fd);
    error = e;
    message = path + ": " + reason;
    return nullptr;
  };
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == EACCES || e == EPERM)
      return fail(SerialPort::OpenError::Denied,
                  std::string(std::strerror(e)) +
                      "; the user must be allowed to use serial devices (on Debian: a member of "
                      "the dialout group)");
    return fail(e == EBUSY ? SerialPort::OpenError::InUse : SerialPort::OpenError::NotFound,
                std::strerror(e));
  }
  // Before the lock: a file or /dev/null is not a port that someone else holds.
  if (!isatty(fd)) return fail(SerialPort::OpenError::NotSerial, "not a serial device", fd);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0)
    return fail(SerialPort::OpenError::InUse, "in use by another program", fd);
  if (!Configure(fd)) {
    const std::string reason = std::strerror(errno);
    ioctl(fd, TIOCNXCL);
    return fail(SerialPort::OpenError::Configure,
                "cannot be configured as a serial port (" + reason + ")", fd);
  }
  tcflush(fd, TCOFLUSH);
  tcflush(fd, TCIFLUSH);
  error = SerialPort::OpenError::None;
  return std::make_unique<PosixSerialPort>(fd);
}

std::string DeviceForPortNumber(int portNumber) {
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

}  // namespace vl
