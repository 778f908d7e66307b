/*
 * Converts receiver steps 0 to 255 into the microvolt or volt values and text shown for levels,
 * and formats and parses the fixed-point numbers used for them. MicrovoltTable maps each step to
 * microvolts, and an entry above 3000 means the step has no level. LevelValue applies that rule
 * and also gives nothing while the CU is not in contact; FormatLevel builds its text on
 * LevelValue.
 */
#include "LevelFormat.h"

#include <charconv>
#include <cmath>

namespace vl {

const std::array<std::int32_t, 256> MicrovoltTable = {
    3001, 3001, 3001, 3001, 3001, 3001, 3001, 3001, 3000, 2300, 1800, 1650, 1500, 1400, 1350, 1250,
    1100, 1000, 950,  900,  850,  800,  730,  704,  678,  652,  626,  600,  575,  556,  537,  518,
    499,  480,  460,  440,  420,  400,  390,  380,  365,  350,  330,  320,  310,  300,  295,  290,
    285,  280,  275,  270,  261,  252,  243,  234,  225,  219,  213,  207,  201,  195,  190,  186,
    182,  178,  174,  170,  165,  162,  159,  156,  153,  150,  147,  143,  140,  137,  134,  130,
    125,  120,  115,  110,  105,  102,  99,   96,   93,   92,   90,   88,   86,   84,   82,   80,
    78,   76,   74,   72,   71,   70,   68,   66,   64,   62,   61,   60,   59,   57,   56,   55,
    53,   52,   51,   50,   49,   48,   47,   46,   45,   44,   43,   42,   41,   40,   39,   38,
    37,   36,   36,   35,   34,   33,   32,   30,   29,   29,   28,   28,   27,   27,   26,   25,
    24,   23,   23,   22,   22,   21,   21,   20,   20,   19,   19,   18,   18,   17,   17,   16,
    16,   15,   15,   15,   14,   14,   13,   13,   12,   12,   11,   11,   10,   10,   9,    9,
    8,    7,    6,    5,    5,    4,    3,    2,    1,    0,    0,    0,    0,    0,    0,    0,
    // 192..255
};

// Divides by the step width in long double and truncates toward zero: 0.05 gives 2.56 and so step
// 2.
int LevelToStep(float volts) {
  return static_cast<int>(std::trunc(static_cast<long double>(volts) / 0.01953125L));
}

std::string FormatFixed(double value, int decimals, int width, bool zeroPad) {
  char digits[400];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  std::string text(digits, result.ptr);
  // Pads only when shorter than width. -1.5 with one decimal, width 5 and zero padding gives
  // "-01.5"; 1.5 without zero padding gives "  1.5".
  const auto missing = static_cast<std::size_t>(width) > text.size()
                           ? static_cast<std::size_t>(width) - text.size()
                           : 0;
  // Zeros go after the sign, spaces before it.
  const std::size_t at = zeroPad && !text.empty() && text[0] == '-' ? 1 : 0;
  text.insert(zeroPad ? at : 0, missing, zeroPad ? '0' : ' ');
  return text;
}

bool ParseVolts(const std::string& text, double& volts) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  // Spaces are trimmed at both ends and one leading plus is skipped, since from_chars takes none.
  // The rest must parse completely in fixed notation, so "1.5" passes, while "1.5V", "1e3" and
  // empty or all-space text fail.
  if (begin < end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, volts, std::chars_format::fixed);
  return result.ec == std::errc() && result.ptr == end && begin < end;
}

std::optional<double> LevelValue(int step, bool raw, bool cuContactEstablished) {
  // Example: step 20 reads 850 from the table. With raw, step times VoltsPerStep is given instead,
  // but a step whose entry is above 3000 yields nothing in either mode.
  if (step < 0 || step > 255 || !cuContactEstablished ||
      MicrovoltTable[static_cast<std::size_t>(step)] > 3000)
    return std::nullopt;
  if (raw) return step * VoltsPerStep;
  return MicrovoltTable[static_cast<std::size_t>(step)];
}

std::string FormatLevel(int step, bool raw, bool cuContactEstablished) {
  const std::optional<double> value = LevelValue(step, raw, cuContactEstablished);
  // The dashes stand for every case LevelValue refuses, including lost contact.
  if (!value) return "- - - -";
  if (raw) return FormatVolts(*value);
  // Microvolts are printed as a whole number with a "uV" suffix, for example "850uV".
  return std::to_string(static_cast<std::int32_t>(*value)) + "uV";
}

}  // namespace vl
