#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

void WakeSignal::Wait(Tick ms) {
  pollfd p{fds_[0], POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(ms)) > 0) Drain();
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
    // A hung-up pseudo-terminal reports POLLIN with POLLHUP and then reads 0 bytes for ever;
    // treat it as the line error it is so that the worker keeps its period.
    result.LineError = (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    result.Readable = !result.LineError && (p[0].revents & POLLIN) != 0;
    return result;
  }

  std::size_t Read(std::span<std::uint8_t> out) override {
    const ssize_t n = read(fd_, out.data(), out.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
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
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = (errno == EBUSY) ? SerialPort::OpenError::InUse : SerialPort::OpenError::NotFound;
    message = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    error = SerialPort::OpenError::InUse;
    message = path + ": in use";
    close(fd);
    return nullptr;
  }
  if (!isatty(fd) || !Configure(fd)) {
    error = SerialPort::OpenError::Configure;
    message = path + ": cannot be configured as a serial port";
    ioctl(fd, TIOCNXCL);
    close(fd);
    return nullptr;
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
