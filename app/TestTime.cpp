/*
 * Formats seconds as zero-padded hours, minutes and seconds; 360000 gives "100:00:00".
 */
#include "TestTime.h"

#include <cstdio>

namespace vl {

std::string FormatTestTime(std::uint32_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds % 3600 / 60,
                seconds % 60);
  return text;
}

}  // namespace vl
