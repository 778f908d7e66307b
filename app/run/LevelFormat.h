#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vl {

// Every level crosses the link as one A/D step, 0..255, of 5 V / 256.
constexpr double VoltsPerStep = 0.01953125;

// Receiver EMF in microvolts per A/D step; a higher voltage means a weaker signal. Entries above
// 3000 lie below the calibrated range.
extern const std::array<std::int32_t, 256> MicrovoltTable;

// The step of a level held in volts: divided in extended precision and truncated, so a mean of
// 2.49 V is step 127.
int LevelToStep(float volts);

// The one rule that turns a level into a value: none without CU contact, outside 0..255 or below
// the calibrated range; else the A/D volts (`raw`) or the EMF in microvolts.
std::optional<double> LevelValue(int step, bool raw, bool cuContactEstablished);
// The unit of those values: "V" or "uV".
inline const char* LevelUnit(bool raw) {
  return raw ? "V" : "uV";
}
// The value as text: "- - - -" for none, else the volts as "%05.3f" or the EMF as "%duV".
std::string FormatLevel(int step, bool raw, bool cuContactEstablished);

// A level's minimum and maximum as they are shown: in microvolts the largest A/D step is the
// weakest signal, so "Min" takes the larger step there; in volts they stay as measured.
template <class T>
std::array<T, 2> ShownMinMax(T min, T max, bool raw) {
  return raw ? std::array<T, 2>{min, max} : std::array<T, 2>{max, min};
}

// printf's "%0W.Df" (zero padded) or "%W.Df" without the locale: a comma locale must not turn
// 0.176 into 0,176, and exact ties round to even as C's printf does (0.3125 gives 0.312).
std::string FormatFixed(double value, int decimals, int width, bool zeroPad);
// "%05.3f", the form of every voltage.
inline std::string FormatVolts(double volts) {
  return FormatFixed(volts, 3, 5, true);
}

// A decimal with three places typed by the operator, read without the locale; false when the
// text is not a number.
bool ParseVolts(const std::string& text, double& volts);

}  // namespace vl
