#pragma once

#include <cstdint>

namespace vl {

// A colour as every renderer and file of the program takes it.
struct Rgb {
  std::uint8_t R = 0, G = 0, B = 0;
  bool operator==(const Rgb&) const = default;
};

}  // namespace vl
