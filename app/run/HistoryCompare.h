#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TestHistory.h"

namespace vl {

// The seven mean levels of a unit, in the order of the grid's mean columns.
constexpr std::array<const char*, 7> ComparedLevelNames = {"CU A1", "CU A2", "CU A3",  "CU D",
                                                           "DU A",  "DU D",  "Battery"};
constexpr std::size_t BatteryLevel = 6;

// One seat of two tests side by side.
struct SeatChange {
  std::int32_t SeatNumber = 0;
  const ArchivedUnit* A = nullptr;  // null when the seat is only in the second test
  const ArchivedUnit* B = nullptr;  // null when it is only in the first
  // From the first test to the second: the six receive levels as the change of their EMF in dB
  // (positive: stronger), the battery in volts (positive: fuller). Empty where either test has
  // no such level: the unit never answered, the firmware gave no unit levels, or the level lies
  // outside the calibrated range.
  std::array<std::optional<double>, 7> Change;
  // The levels the first test measured of a unit the second never heard: contact lost.
  std::array<bool, 7> Lost{};
};

// Every seat of either test, in ascending seat order. The tests must outlive the result.
std::vector<SeatChange> CompareTests(const ArchivedTest& a, const ArchivedTest& b);

// A change of a receive level within this many dB either way is the measurement's own noise.
constexpr double DefaultCompareNoiseDb = 1;

// Whether a change is for the better, as it is shown: a receive level's change within `noiseDb`
// is none, and so is a battery change that shows as zero.
enum class ChangeDirection { Same, Better, Worse };
ChangeDirection DirectionOf(std::size_t level, double change, double noiseDb);
// The change as a number, as JSON writes it: "1.5", "-0.3", "0.0" in dB; the battery in volts
// with three places. Never "-0.0".
std::string ChangeNumber(std::size_t level, double change);
// As the tables show it: "+1.5" for a gain, else as ChangeNumber.
std::string ChangeText(std::size_t level, double change);

// A level of a seat in both tests as the tables show it: the change, "lost" where the second
// test never heard the unit, "-" where either has no such level.
struct ChangeCell {
  std::string Text;
  ChangeDirection Direction = ChangeDirection::Same;
};
ChangeCell ChangeCellOf(const SeatChange& seat, std::size_t level, double noiseDb);
// "Pass -> Weak", or the one verdict when it stayed; "-" for a test without the seat.
std::string VerdictChangeText(const SeatChange& seat);

}  // namespace vl
