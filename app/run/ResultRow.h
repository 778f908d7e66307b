#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MeasurementEngine.h"

namespace vl {

// A level in volts: minimum, maximum and the latest mean.
struct VoltTriple {
  float Min = 0;
  float Max = 0;
  float Mean = 0;
};

// A battery step is 1.5 times the A/D volts.
constexpr float BatteryScale = 1.5f;
float BatteryVolts(std::uint32_t step);

enum UnitStatusValue : std::int32_t { UnitOnline = 0, UnitOffline = 1 };
constexpr std::array<const char*, 2> UnitStatusTexts = {"On-line", "Off-line"};

// The means of one successful measurement of a unit in A/D steps, for its trend over the passes:
// CU audio 1, 2, 3, CU data, DU audio, DU data, battery.
struct PassLevels {
  std::int32_t Pass = 0;  // 1 for the first pass over the list
  std::array<std::uint8_t, 7> Means{};
  bool operator==(const PassLevels&) const = default;
};

// One unit of the test list with its results in this test.
struct ResultRow {
  std::int32_t SeatNumber = 0;
  std::int32_t DelegateUnitID = 0;
  std::int32_t UnitStatus = UnitOnline;
  std::int32_t LastResultCode = ResultOk;
  VoltTriple CuAudio1, CuAudio2, CuAudio3, CuData;
  VoltTriple DuAudio, DuData, Battery;
  std::int32_t ContactCount = 0;
  std::int32_t NoContactCount = 0;
  std::vector<PassLevels> Passes;  // oldest first
  // The unit whose report came in this one's place at its last measurement; 0 when none did.
  std::int32_t AnsweredBy = 0;
};

// Merges a successful measurement into its row: the first success replaces minimum and
// maximum, later ones widen them; the mean is always the latest.
void MergeUnitResult(ResultRow& row, const UnitMeasurementResult& result, bool duSupported);

// The texts a finished test writes into a table row; the levels in the table's field order,
// from `CUACOneMinLevel` to `DUBatteryMeanLevel`.
struct TableResults {
  std::string Status;
  std::array<std::string, 21> Levels;
  std::int32_t ContactCounter = 0;
  std::int32_t NoContactCounter = 0;
};
TableResults ResultTexts(const ResultRow& row, bool raw, bool cuContact, bool duSupported);
// The battery's minimum, maximum or mean (`part` 0, 1, 2) in volts; "- - - -" without a reading.
std::string BatteryText(const ResultRow& row, std::size_t part, bool duSupported);

// The twelve columns of the result grid: titles, and the text of a row's cell.
constexpr std::array<const char*, 12> GridTitles = {
    "Seat",      "ID",        "Status",    "CU A1 Mean",   "CU A2 Mean", "CU A3 Mean",
    "CU D Mean", "DU A Mean", "DU D Mean", "Battery Mean", "Contact",    "No contact"};
std::string GridCellText(const ResultRow& row, int column, bool raw, bool cuContact,
                         bool duSupported);

// The CU's noise per channel in microvolts from this test's CU phase; empty where the channel
// was not sampled in this test.
using ChannelNoise = std::array<std::optional<std::int32_t>, 4>;

}  // namespace vl
