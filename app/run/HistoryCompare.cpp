#include "HistoryCompare.h"

#include <algorithm>
#include <cmath>

#include "LevelFormat.h"
#include "Verdict.h"

namespace vl {

namespace {

// The unit's mean levels in the order of ComparedLevelNames; none where it has none.
std::array<std::optional<double>, 7> MeanLevels(const ArchivedTest& test, const ArchivedUnit& u) {
  std::array<std::optional<double>, 7> levels;
  const ResultRow& r = u.Row;
  if (r.ContactCount == 0) return levels;
  const float means[] = {r.CuAudio1.Mean, r.CuAudio2.Mean, r.CuAudio3.Mean,
                         r.CuData.Mean,   r.DuAudio.Mean,  r.DuData.Mean};
  const std::size_t measured = test.DuMeasurementsSupported ? 6 : 4;
  for (std::size_t i = 0; i < measured; ++i) {
    const std::int32_t emf = LevelMicrovolts(means[i]);
    if (emf > 0 && emf <= 3000) levels[i] = emf;
  }
  if (test.DuMeasurementsSupported) levels[BatteryLevel] = r.Battery.Mean;
  return levels;
}

std::vector<const ArchivedUnit*> BySeat(const ArchivedTest& test) {
  std::vector<const ArchivedUnit*> units;
  units.reserve(test.Units.size());
  for (const ArchivedUnit& u : test.Units) units.push_back(&u);
  std::stable_sort(units.begin(), units.end(), [](const ArchivedUnit* x, const ArchivedUnit* y) {
    return x->Row.SeatNumber < y->Row.SeatNumber;
  });
  return units;
}

}  // namespace

std::vector<SeatChange> CompareTests(const ArchivedTest& a, const ArchivedTest& b) {
  const std::vector<const ArchivedUnit*> first = BySeat(a);
  const std::vector<const ArchivedUnit*> second = BySeat(b);
  std::vector<SeatChange> seats;
  seats.reserve(std::max(first.size(), second.size()));
  auto i = first.begin();
  auto j = second.begin();
  while (i != first.end() || j != second.end()) {
    SeatChange s;
    if (j == second.end() || (i != first.end() && (*i)->Row.SeatNumber < (*j)->Row.SeatNumber)) {
      s.A = *i++;
    } else if (i == first.end() || (*j)->Row.SeatNumber < (*i)->Row.SeatNumber) {
      s.B = *j++;
    } else {
      s.A = *i++;
      s.B = *j++;
    }
    s.SeatNumber = (s.A ? s.A : s.B)->Row.SeatNumber;
    if (s.A && s.B) {
      const auto from = MeanLevels(a, *s.A);
      const auto to = MeanLevels(b, *s.B);
      for (std::size_t k = 0; k < from.size(); ++k) {
        if (!from[k] || !to[k]) continue;
        s.Change[k] = k == BatteryLevel ? *to[k] - *from[k] : 20 * std::log10(*to[k] / *from[k]);
      }
    }
    seats.push_back(s);
  }
  return seats;
}

ChangeDirection DirectionOf(std::size_t level, double change) {
  const double shown = level == BatteryLevel ? 0.0005 : 0.05;
  if (std::abs(change) < shown) return ChangeDirection::Same;
  return change > 0 ? ChangeDirection::Better : ChangeDirection::Worse;
}

std::string ChangeText(std::size_t level, double change) {
  const bool battery = level == BatteryLevel;
  if (DirectionOf(level, change) == ChangeDirection::Same) return battery ? "0.000" : "0.0";
  return (change > 0 ? "+" : "") + FormatFixed(change, battery ? 3 : 1, 0, false);
}

}  // namespace vl
