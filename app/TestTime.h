#pragma once

#include <cstdint>
#include <string>

namespace vl {

// "hh:mm:ss" of a number of seconds; 3600 gives "01:00:00".
std::string FormatTestTime(std::uint32_t seconds);

}  // namespace vl
