#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "SerialPort.h"

namespace vl {

// A device name "tcp:HOST:PORT" is the raw TCP port of a serial device server (or of
// `vlsim --tcp`) in place of a serial device.
constexpr std::string_view TcpDevicePrefix = "tcp:";
bool IsTcpDevice(std::string_view path);

// Connects to `path` ("tcp:HOST:PORT"), waiting at most ConnectWaitMs. The link sees a serial
// port: the same frames, a closed connection is a hang-up (a line error until it is opened again).
constexpr int ConnectWaitMs = 5000;
std::unique_ptr<SerialPort> OpenTcpPort(const std::string& path, SerialPort::OpenError& error,
                                        std::string& message);

}  // namespace vl
