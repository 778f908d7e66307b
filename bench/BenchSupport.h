#pragma once

#include <sys/resource.h>

#include <stdexcept>

#include "SimServer.h"
#include "commthrd.h"

// CPU seconds the whole process has used, user and system.
inline double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A simulated CU with the link under remote control, released again at the end.
struct SimLink {
  SimLink(const vl::sim::CuConfig& config, vl::sim::Pacing pacing)
      : server(config, vl::Clock::System(), pacing) {
    std::string error;
    if (!server.Start(&error)) throw std::runtime_error(error);
    link.PortDevice = server.DevicePath();
    link.Start();
    if (link.SetPortOpen(true) != 0 || link.EnterRemoteControl() != vl::ResultOk)
      throw std::runtime_error("no contact with the simulated CU");
  }
  ~SimLink() {
    link.LeaveRemoteControl();
    link.SetPortOpen(false);
  }

  vl::sim::SimServer server;
  vl::sercomm link;
};
