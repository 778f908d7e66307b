#pragma once

#include <charconv>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedCu.h"

namespace vl::sim {

// Bounds of what site files and the command line accept.
constexpr std::uint32_t MaxUnitAddress = 0xFFFFFF;
constexpr Tick MaxReportDelay = 60000;

// Reads a demo site (format in sim/README.md) into `config`: its units replace config.Units,
// its noise and mute lines replace those levels. On a bad line returns false with `error` as
// "name:line: what is wrong" and leaves `config` unchanged.
bool ParseSite(std::istream& in, const std::string& name, CuConfig& config, std::string* error);
bool LoadSiteFile(const std::string& path, CuConfig& config, std::string* error);

// The whole of `text` as a number within [min, max]; `out` is left alone otherwise.
template <class T>
bool ParseNumber(std::string_view text, T min, T max, T& out) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
    return false;
  out = value;
  return true;
}

// The CU's receivers in the demonstration's quiet room: a few microvolts, far weaker than the
// mute levels.
constexpr Levels DemoNoise{178, 180, 179, 182};
// Its mute levels: 16 uV on the audio channels, 14 uV on data, so the CU hears every seat of the
// room, the far corner's barely.
constexpr Levels DemoMute{160, 160, 160, 165};

// `count` units with addresses 1001 onward and varied, plausible levels, the same every time:
// strong near the CU (hundreds of microvolts), weaker farther away; from three units on, the
// last is weak (about 20 uV) and the middle one has a low battery.
std::vector<UnitConfig> DemoUnits(std::size_t count);

}  // namespace vl::sim
