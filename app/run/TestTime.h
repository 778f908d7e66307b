#pragma once

#include <cstdint>
#include <string>

namespace vl {

// "hh:mm:ss" of a number of seconds; 3600 gives "01:00:00".
std::string FormatTestTime(std::uint32_t seconds);

// Seconds of "[[h]h:][[m]m:][s]s" (one group is seconds, two are minutes and seconds), or -1
// for a text that is not such a time: minutes and seconds stay below 60, hours below 100.
std::int64_t ParseTestTime(const std::string& text);

}  // namespace vl
