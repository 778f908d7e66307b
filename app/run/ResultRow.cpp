/*
 * Turns measurements into the figures of a result row, and those figures into the texts of the
 * table and the grid. MergeUnitResult folds each successful measurement into the row's
 * VoltTriples, in volts. ResultTexts and GridCellText convert the stored volts back to A/D steps
 * with LevelToStep and format them through FormatLevel, so the choice between raw volts and
 * microvolts is made only when the texts are built.
 */
#include "ResultRow.h"

#include "LevelFormat.h"

namespace vl {

namespace {

float Volts(std::uint32_t step) {
  // The step is multiplied in double precision and only then narrowed to float.
  return static_cast<float>(step * VoltsPerStep);
}
// With `first` set, min and max are replaced instead of being compared with the zero defaults; the
// mean is overwritten on every call.
void Merge(VoltTriple& t, const LevelStatistics& l, bool first, float (*volts)(std::uint32_t)) {
  const float min = volts(l.Min);
  const float max = volts(l.Max);
  if (first || min < t.Min) t.Min = min;
  if (first || max > t.Max) t.Max = max;
  t.Mean = volts(l.Mean);
}

}  // namespace

float BatteryVolts(std::uint32_t step) {
  return Volts(step) * BatteryScale;
}

void MergeUnitResult(ResultRow& row, const UnitMeasurementResult& r, bool duSupported) {
  // A row counts as new only while neither counter has moved. The contact count rises after the
  // merge, so the next call widens min and max instead of replacing them.
  const bool first = row.ContactCount == 0 && row.NoContactCount == 0;
  VoltTriple* cu[] = {&row.CuAudio1, &row.CuAudio2, &row.CuAudio3, &row.CuData};
  for (std::size_t c = 0; c < 4; ++c) Merge(*cu[c], r.ChannelLevels[c], first, Volts);
  if (duSupported) {
    Merge(row.DuAudio, r.AudioLevel, first, Volts);
    Merge(row.DuData, r.DataLevel, first, Volts);
    Merge(row.Battery, r.Battery, first, BatteryVolts);
  }
  ++row.ContactCount;
}

std::string BatteryText(const ResultRow& row, std::size_t part, bool duSupported) {
  // Without a result there is no battery reading: 0.000 would read as a dead battery.
  if (!duSupported || row.ContactCount == 0) return "- - - -";
  const float volts[] = {row.Battery.Min, row.Battery.Max, row.Battery.Mean};
  return FormatVolts(volts[part]);
}

TableResults ResultTexts(const ResultRow& row, bool raw, bool cuContact, bool duSupported) {
  TableResults t;
  // Off-line selects index 1; every other status value reads "On-line".
  t.Status = UnitStatusTexts[static_cast<std::size_t>(row.UnitStatus == UnitOffline)];
  const VoltTriple* levels[] = {&row.CuAudio1, &row.CuAudio2, &row.CuAudio3,
                                &row.CuData,   &row.DuAudio,  &row.DuData};
  const auto level = [&](float volts) { return FormatLevel(LevelToStep(volts), raw, cuContact); };
  for (std::size_t i = 0; i < 6; ++i) {
    if (i >= 4 && !duSupported) break;
    // In microvolts the larger stored voltage goes into the minimum column.
    const auto [min, max] = ShownMinMax(levels[i]->Min, levels[i]->Max, raw);
    t.Levels[i * 3] = level(min);
    t.Levels[i * 3 + 1] = level(max);
    t.Levels[i * 3 + 2] = level(levels[i]->Mean);
  }
  // The battery texts fill the last three fields, 18..20, after the six levels of three fields
  // each.
  for (std::size_t i = 0; i < 3; ++i) t.Levels[18 + i] = BatteryText(row, i, duSupported);
  // Without DU measurements, the DU audio and data fields 12..17 read as dashes.
  if (!duSupported)
    for (std::size_t i = 12; i < 18; ++i) t.Levels[i] = "- - - -";
  t.ContactCounter = row.ContactCount;
  t.NoContactCounter = row.NoContactCount;
  return t;
}

std::string GridCellText(const ResultRow& r, int column, bool raw, bool cuContact,
                         bool duSupported) {
  const auto level = [&](float volts) { return FormatLevel(LevelToStep(volts), raw, cuContact); };
  switch (column) {
    case 0:
      return std::to_string(r.SeatNumber);
    case 1:
      // Every cell after the first starts with a space, and the dash texts carry one as well.
      return " " + std::to_string(r.DelegateUnitID);
    case 2:
      return std::string(" ") +
             UnitStatusTexts[static_cast<std::size_t>(r.UnitStatus == UnitOffline)];
    case 3:
      return level(r.CuAudio1.Mean);
    case 4:
      return level(r.CuAudio2.Mean);
    case 5:
      return level(r.CuAudio3.Mean);
    case 6:
      return level(r.CuData.Mean);
    case 7:
      return duSupported ? level(r.DuAudio.Mean) : " - - - -";
    case 8:
      return duSupported ? level(r.DuData.Mean) : " - - - -";
    case 9: {
      const std::string text = BatteryText(r, 2, duSupported);
      // A real battery reading is returned as formatted; only the dashes get the leading space.
      return duSupported && r.ContactCount > 0 ? text : " " + text;
    }
    case 10:
      return std::to_string(r.ContactCount);
    case 11:
      return std::to_string(r.NoContactCount);
    default:
      return {};
  }
}

}  // namespace vl
