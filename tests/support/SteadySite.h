#pragma once

#include <vector>

#include "SimulatedCu.h"

namespace vl::test {

// A unit the CU hears at 90, 91, 92, 93 on its four channels, reporting battery 200, audio 102
// and data 112.
inline sim::UnitConfig SteadyUnit(std::uint32_t address, Tick reportDelay = 30) {
  sim::UnitConfig u;
  u.Address = address;
  u.CuLevels = {90, 91, 92, 93};
  u.AudioLevel = 102;
  u.DataLevel = 112;
  u.Battery = 200;
  u.ReportDelay = reportDelay;
  return u;
}

// A CU whose readings do not vary: receiver noise 18, 21, 19, 26.
inline sim::CuConfig SteadySite(std::vector<sim::UnitConfig> units) {
  sim::CuConfig c;
  c.Jitter = 0;
  c.Noise = {18, 21, 19, 26};
  c.Units = std::move(units);
  return c;
}

}  // namespace vl::test
