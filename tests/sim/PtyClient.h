/*
 * Drives the simulator from the far side of a pseudo-terminal. Client opens the device raw and
 * non-blocking and writes whole frames built by BuildFrame. It reads byte by byte into a single
 * FrameParser until that parser yields a frame or the time runs out. The parser lives as long as
 * the Client, so bytes of an unfinished frame carry over from one Receive to the next. DataOf
 * copies out the data bytes a frame uses.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "LinkFrame.h"

namespace vl::sim {

using Bytes = std::vector<std::uint8_t>;

// One end of the line, opened raw as the program opens it.
class Client {
 public:
  // O_NONBLOCK lets the read loop in Receive stop when the line is empty instead of blocking; a
  // failed open leaves fd_ negative, which IsOpen reports and the destructor skips.
  explicit Client(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    termios t{};
    if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  void Send(std::uint32_t address, const Bytes& payload) {
    std::array<std::uint8_t, MaxFrameLength> frame{};
    const std::size_t length = BuildFrame(address, payload, frame);
    ASSERT_EQ(write(fd_, frame.data(), length), static_cast<ssize_t>(length));
  }

  // The next good frame within `ms`; `bytes` counts what arrived, good or not.
  std::optional<LinkFrame> Receive(int ms, std::size_t* bytes = nullptr) {
    const Tick start = Clock::System().Now();
    // Each pass polls only for the time still left, so repeated short waits still end after ms in
    // total; a poll timeout or error just loops back to the elapsed check.
    for (;;) {
      const Tick elapsed = TicksSince(start, Clock::System().Now());
      if (elapsed >= static_cast<Tick>(ms)) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, ms - static_cast<int>(elapsed)) <= 0) continue;
      std::uint8_t byte = 0;
      // Drains every byte ready now; when read finds the line empty it fails, and control goes
      // back to poll.
      while (read(fd_, &byte, 1) == 1) {
        if (bytes) ++*bytes;
        if (parser_.ParseByte(byte)) return parser_.Frame();
      }
    }
  }

  std::optional<LinkFrame> Request(std::uint32_t address, const Bytes& payload) {
    Send(address, payload);
    return Receive(1000);
  }

  // Whether the line has been hung up within `ms`.
  bool HungUp(int ms) {
    pollfd p{fd_, POLLIN, 0};
    // True only if poll reports an event within ms and that event includes hangup; data waiting
    // without a hangup gives false.
    return poll(&p, 1, ms) > 0 && (p.revents & POLLHUP);
  }

 private:
  int fd_;
  FrameParser parser_;
};

inline Bytes DataOf(const LinkFrame& frame) {
  // Only the first DataLength bytes are taken; the rest of the fixed-size Data array is ignored.
  return {frame.Data.begin(), frame.Data.begin() + frame.DataLength};
}

}  // namespace vl::sim
