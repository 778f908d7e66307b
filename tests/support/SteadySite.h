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

// A CU whose readings do not vary: receiver noise 18, 21, 19, 26; mute levels at step 140
// (27 uV), well below its steady units.
inline sim::CuConfig SteadySite(std::vector<sim::UnitConfig> units) {
  sim::CuConfig c;
  c.Jitter = 0;
  c.Noise = {18, 21, 19, 26};
  c.MuteLevels = {140, 140, 140, 140};
  c.Units = std::move(units);
  return c;
}

// A delegate unit's operator presses its key: the unit reports to the CU after its delay.
inline void PressUnitKey(sim::SimulatedCu& cu, std::uint32_t unit) {
  LinkFrame press;
  press.Address = unit;
  press.Command = 0x49;
  press.DataLength = 1;
  cu.Handle(press);
}

// How many requests of `command` to `address` the CU's log holds.
inline int RequestsTo(const sim::SimulatedCu& cu, std::uint8_t command, std::uint32_t address) {
  int n = 0;
  for (const sim::LogEntry& e : cu.Log())
    n += e.Kind == sim::Traffic::Request && e.Payload[0] == command && e.Address == address;
  return n;
}

}  // namespace vl::test
