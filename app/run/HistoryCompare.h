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
};

// Every seat of either test, in ascending seat order. The tests must outlive the result.
std::vector<SeatChange> CompareTests(const ArchivedTest& a, const ArchivedTest& b);

// Whether a change is for the better, as it is shown: one that shows as zero is none.
enum class ChangeDirection { Same, Better, Worse };
ChangeDirection DirectionOf(std::size_t level, double change);
// "+1.5", "-0.3", "0.0" in dB; the battery in volts with three places.
std::string ChangeText(std::size_t level, double change);

}  // namespace vl
