/*
 * Lines up two archived tests seat by seat and turns each unit's mean levels into the changes that
 * tables and JSON show. CompareTests sorts each test's units by seat and merges the two lists. For
 * seats in both tests, it fills Change and Lost from MeanLevels. ChangeCellOf and
 * VerdictChangeText then format a SeatChange, with DirectionOf and ChangeNumber rounding each
 * change as it is displayed.
 */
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
  // A unit with no contacts has every level empty, which is also what keeps its Change empty in a
  // comparison.
  if (r.ContactCount == 0) return levels;
  const float means[] = {r.CuAudio1.Mean, r.CuAudio2.Mean, r.CuAudio3.Mean,
                         r.CuData.Mean,   r.DuAudio.Mean,  r.DuData.Mean};
  // Without DU measurements only the four CU levels are taken and the battery stays empty. A level
  // that converts to 0 or below, or to above 3000 microvolts, is left out.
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
  // stable_sort keeps the archive order of units that share a seat number, so the merge pairs such
  // units in that order.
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
  // A merge of two seat-sorted lists: the lower seat goes alone and equal seats pair. Example:
  // seats {1, 3} and {3, 4} give 1 with only A, 3 with both, and 4 with only B.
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
        // Lost is set only when the first test had the level and the second test's unit has no
        // contacts at all.
        s.Lost[k] = from[k] && s.B->Row.ContactCount == 0;
        if (!from[k] || !to[k]) continue;
        // Receive levels compare as 20 times log10 of the microvolt ratio, so 100 to 200 gives
        // about +6.0 dB. The battery compares as a plain difference.
        s.Change[k] = k == BatteryLevel ? *to[k] - *from[k] : 20 * std::log10(*to[k] / *from[k]);
      }
    }
    seats.push_back(s);
  }
  return seats;
}

ChangeDirection DirectionOf(std::size_t level, double change, double noiseDb) {
  // Judged as shown: 0.1 dB, 1 mV.
  const bool battery = level == BatteryLevel;
  const double scale = battery ? 1000 : 10;
  // Rounds to the shown precision first: 1.04 dB shows as 1.0, which with noise 1 is Same, while
  // 1.06 shows as 1.1 and is Better. The battery ignores noiseDb and is Same only when it rounds
  // to 0.000.
  const double shown = std::round(std::abs(change) * scale) / scale;
  if (shown == 0 || (!battery && shown <= noiseDb)) return ChangeDirection::Same;
  return change > 0 ? ChangeDirection::Better : ChangeDirection::Worse;
}

std::string ChangeNumber(std::size_t level, double change) {
  // Example: -0.04 dB rounds to -0.0 and prints "0.0", and a battery change of 0.0123 prints
  // "0.012".
  const int places = level == BatteryLevel ? 3 : 1;
  const double scale = std::pow(10.0, places);
  // + 0.0 turns a change that rounds to -0 into 0.
  return FormatFixed(std::round(change * scale) / scale + 0.0, places, 0, false);
}

std::string ChangeText(std::size_t level, double change) {
  const std::string number = ChangeNumber(level, change);
  // The plus needs a positive change and some digit other than 0 in the number, so 0.04 prints
  // "0.0" with no sign.
  return change > 0 && number.find_first_not_of("0.") != std::string::npos ? "+" + number : number;
}

ChangeCell ChangeCellOf(const SeatChange& seat, std::size_t level, double noiseDb) {
  // A change wins over lost, and lost over "-". Lost can only hold where Change is empty, since a
  // second unit with no contacts has no levels.
  if (const std::optional<double>& change = seat.Change[level])
    return {ChangeText(level, *change), DirectionOf(level, *change, noiseDb)};
  if (seat.Lost[level]) return {"lost", ChangeDirection::Worse};
  return {"-", ChangeDirection::Same};
}

std::string VerdictChangeText(const SeatChange& seat) {
  const auto text = [](const ArchivedUnit* u) {
    return u ? std::string(VerdictText(u->Verdict)) : std::string("-");
  };
  // A seat only in the second test reads "- -> " followed by its verdict; a seat in both with
  // equal verdicts shows that verdict once.
  if (seat.A && seat.B && seat.A->Verdict == seat.B->Verdict) return text(seat.A);
  return text(seat.A) + " -> " + text(seat.B);
}

}  // namespace vl
