/*
 * Converts test times between a count of seconds and "hh:mm:ss" text. Formatting splits the
 * seconds into hours, minutes and seconds. Parsing reads the text one character at a time and
 * returns -1 for anything malformed.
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

std::int64_t ParseTestTime(const std::string& text) {
  if (text.empty()) return -1;
  std::int64_t groups[3] = {0, 0, 0};
  int count = 0;   // groups ended by a colon
  int digits = 0;  // digits of the current group
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 2) return -1;
      groups[count] = groups[count] * 10 + (c - '0');
    } else if (c == ':') {
      // A colon needs digits before it. A third colon is refused, and so is a colon at the end of
      // the text.
      if (digits == 0 || count == 2 || i + 1 == text.size()) return -1;
      ++count;
      digits = 0;
    } else {
      return -1;
    }
  }
  if (digits == 0) return -1;
  // The last group is always seconds: "1:05" leaves count 1 and groups {1, 5}, giving 5 + 60 * 1 =
  // 65.
  const std::int64_t seconds = groups[count];
  const std::int64_t minutes = count >= 1 ? groups[count - 1] : 0;
  const std::int64_t hours = count == 2 ? groups[0] : 0;
  if (seconds > 59 || minutes > 59) return -1;
  return seconds + 60 * minutes + 3600 * hours;
}

}  // namespace vl
