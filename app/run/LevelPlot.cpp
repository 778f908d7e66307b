/*
 * Builds the data of the details plots from result rows. Each series is turned into values by
 * LevelValue or BatteryVolts, and ValueAxis or PassAxis then fits axes with 1-2-5 ticks around
 * them. ValueAxis chooses its tick spacing through StepAtLeast, Multiples and the Step type, while
 * LinesAxis and WholeLevelRange supply the ends it is given. Missing values stay empty optionals
 * all the way, so the drawing side can leave gaps.
 */
#include "LevelPlot.h"

#include <algorithm>
#include <cmath>

#include "LevelFormat.h"

namespace vl {

namespace {

// Ticks: 6 on the levels, 5 on the noise, 3 on the small battery plot; passes up to 8.
constexpr int kLevelTicks = 6;
constexpr int kNoiseTicks = 5;
constexpr int kBatteryTicks = 3;
constexpr int kPassTicks = 8;

// The order matches PassLevels::Means, so index l names the mean at Means[l]; the first four are
// the CU channels.
constexpr std::array<const char*, 6> kLineNames = {"CU A1", "CU A2", "CU A3",
                                                   "CU D",  "DU A",  "DU D"};
constexpr std::array<const char*, 4> kChannelNames = {"Audio 1", "Audio 2", "Audio 3", "Data"};

// A step of 1, 2 or 5 times ten to the `exponent`.
struct Step {
  int Mantissa = 1;
  int Exponent = 0;
  double Value() const { return Times(1); }
  // `n` steps, divided rather than multiplied by a power of ten so 6 x 0.2 is 1.2 exactly.
  double Times(long long n) const {
    // Example: mantissa 2, exponent -1 and n 6 give a count of 12 and a power of 10, so the result
    // is 12 / 10 = 1.2.
    const double power = std::pow(10.0, std::abs(Exponent));
    const auto count = static_cast<double>(n * Mantissa);
    return Exponent < 0 ? count / power : count * power;
  }
  // Steps climb 1, 2, 5, 10, 20, ...: after 5 the mantissa goes back to 1 and the exponent rises
  // by one.
  Step Next() const {
    if (Mantissa == 1) return {2, Exponent};
    if (Mantissa == 2) return {5, Exponent};
    return {1, Exponent + 1};
  }
};

// The smallest 1-2-5 step not below `least`.
Step StepAtLeast(double least) {
  // Starts at the power of ten at or below `least` and climbs from there; `least` must be above
  // zero for the logarithm. Example: 0.35 starts at 0.1, passes 0.2 and stops at 0.5. The 1e-9
  // slack keeps a value that is a rounding error above a step from skipping past that step.
  Step step{1, static_cast<int>(std::floor(std::log10(least)))};
  while (step.Value() < least * (1 - 1e-9)) step = step.Next();
  return step;
}

// The first and last multiple of `step` that enclose lo..hi.
std::array<long long, 2> Multiples(double lo, double hi, double step) {
  // The 1e-9 slack absorbs rounding in the division, so 0.6 / 0.2 counts as the third multiple and
  // not the second.
  return {static_cast<long long>(std::floor(lo / step + 1e-9)),
          static_cast<long long>(std::ceil(hi / step - 1e-9))};
}

// Lowest and highest value seen so far; none before the first.
using Range = std::optional<std::array<double, 2>>;
// An empty value leaves the range as it is; the first value sets both ends.
void Widen(Range& range, const std::optional<double>& v) {
  if (v)
    range = range ? std::array{std::min((*range)[0], *v), std::max((*range)[1], *v)}
                  : std::array{*v, *v};
}

// The lines' own range, or the whole range of the mode when they have no value: axes only.
PlotAxis LinesAxis(const std::vector<PlotLine>& lines, std::array<double, 2> whole, int maxTicks) {
  Range range;
  for (const PlotLine& line : lines)
    for (const std::optional<double>& v : line.Values) Widen(range, v);
  // With no value in any line, the plot still gets the axis of every value the mode can show.
  const std::array<double, 2> ends = range.value_or(whole);
  return ValueAxis(ends[0], ends[1], maxTicks);
}

// The lowest and highest value a level can have in the mode.
std::array<double, 2> WholeLevelRange(bool raw) {
  Range range;
  // Widens over every step with CU contact assumed, so only the steps without a value (below the
  // calibrated range) are left out; 0..1 is used only if no step has a value.
  for (int step = 0; step <= 255; ++step) Widen(range, LevelValue(step, raw, true));
  return range.value_or(std::array{0.0, 1.0});
}

std::vector<std::optional<double>> NoValues(int passes) {
  // A negative pass count gives an empty series rather than a huge size.
  return std::vector<std::optional<double>>(static_cast<std::size_t>(std::max(passes, 0)));
}

}  // namespace

double PlotAxis::Place(double value, double from, double to) const {
  // A linear map from Min at `from` to Max at `to`. Both ValueAxis and PassAxis make Max greater
  // than Min, so the division never meets zero.
  return from + (value - Min) / (Max - Min) * (to - from);
}

PlotAxis ValueAxis(double lo, double hi, int maxTicks) {
  if (hi < lo) std::swap(lo, hi);
  // Ends that are equal within a relative 1e-9 are spread by 5% of the value, or by 0.5 around
  // zero. Example: 2.5..2.5 becomes 2.375..2.625; a step of 0.05 gives the 7 ticks 2.35..2.65, too
  // many for 6, so the loop takes 0.1 and gets 2.3..2.7.
  if (hi - lo <= 1e-9 * std::max(1.0, std::fabs(lo))) {
    const double half = lo == 0 ? 0.5 : std::fabs(lo) * 0.05;
    lo -= half;
    hi += half;
  }
  maxTicks = std::max(maxTicks, 2);
  // The smallest step that could span the range in maxTicks - 1 gaps. The outer multiples may
  // still need one tick more, and the loop below settles that by taking coarser steps.
  Step step = StepAtLeast((hi - lo) / (maxTicks - 1));
  auto ends = Multiples(lo, hi, step.Value());
  while (ends[1] - ends[0] + 1 > maxTicks) {
    step = step.Next();
    ends = Multiples(lo, hi, step.Value());
  }
  PlotAxis axis;
  // A step of 0.1 (exponent -1) prints one decimal and 0.05 prints two; whole steps print none.
  const int decimals = std::max(0, -step.Exponent);
  for (long long n = ends[0]; n <= ends[1]; ++n) {
    const double value = step.Times(n);
    // A zero tick must not read "-0.0".
    axis.Ticks.push_back({value, FormatFixed(n == 0 ? 0.0 : value, decimals, 0, false)});
  }
  // The axis runs from the outer tick to the outer tick, so it covers lo..hi with room to spare.
  axis.Min = axis.Ticks.front().Value;
  axis.Max = axis.Ticks.back().Value;
  return axis;
}

PlotAxis PassAxis(int passes, int maxTicks) {
  // No passes is treated as one, so an empty test still has a pass axis.
  passes = std::max(passes, 1);
  maxTicks = std::max(maxTicks, 2);
  PlotAxis axis;
  axis.Min = 0.5;
  axis.Max = passes + 0.5;
  // Tries a tick every 1, 2, 5, 10, ... passes until the ticks fit. Example: 20 passes and 8
  // ticks: every 1 gives 20 ticks, every 2 gives 11 (pass 1 plus 10), and every 5 gives 1, 5, 10,
  // 15, 20, which fits. Pass 1 always leads and is not repeated when the step is 1.
  for (Step step{1, 0};; step = step.Next()) {
    const auto every = static_cast<int>(step.Value());
    axis.Ticks = {{1, "1"}};
    for (int pass = every; pass <= passes; pass += every)
      if (pass > 1) axis.Ticks.push_back({static_cast<double>(pass), std::to_string(pass)});
    if (static_cast<int>(axis.Ticks.size()) <= maxTicks) return axis;
  }
}

// Zero when no row has a pass.
int PassCount(const std::vector<ResultRow>& rows) {
  int passes = 0;
  for (const ResultRow& row : rows)
    for (const PassLevels& p : row.Passes) passes = std::max(passes, static_cast<int>(p.Pass));
  return passes;
}

Plot UnitLevelPlot(const ResultRow& row, int passes, bool raw, bool cuContact, bool duSupported) {
  Plot plot;
  plot.Title = std::string("Mean level per pass (") + LevelUnit(raw) + ")";
  // Without DU measurements only the four CU lines are made.
  const std::size_t lines = duSupported ? kLineNames.size() : 4;
  for (std::size_t l = 0; l < lines; ++l) plot.Lines.push_back({kLineNames[l], NoValues(passes)});
  for (const PassLevels& p : row.Passes) {
    // A pass outside 1..passes is dropped, so nothing is written past the end of the series.
    if (p.Pass < 1 || p.Pass > passes) continue;
    for (std::size_t l = 0; l < lines; ++l)
      plot.Lines[l].Values[static_cast<std::size_t>(p.Pass - 1)] =
          LevelValue(p.Means[l], raw, cuContact);
  }
  plot.X = PassAxis(passes, kPassTicks);
  plot.Y = LinesAxis(plot.Lines, WholeLevelRange(raw), kLevelTicks);
  return plot;
}

Plot UnitBatteryPlot(const ResultRow& row, int passes, bool duSupported) {
  Plot plot;
  plot.Title = "Battery (V)";
  if (duSupported) {
    plot.Lines.push_back({"Battery", NoValues(passes)});
    for (const PassLevels& p : row.Passes)
      if (p.Pass >= 1 && p.Pass <= passes)
        plot.Lines[0].Values[static_cast<std::size_t>(p.Pass - 1)] = BatteryVolts(p.Means[6]);
  }
  plot.X = PassAxis(passes, kPassTicks);
  // When no pass has a value, the y axis spans the whole battery range from step 0 to step 255.
  plot.Y = LinesAxis(plot.Lines, {BatteryVolts(0), BatteryVolts(255)}, kBatteryTicks);
  return plot;
}

Plot CuNoisePlot(const std::array<std::array<std::uint32_t, 3>, 4>& levels,
                 const ChannelNoise& sampled, bool raw, bool cuContact) {
  Plot plot;
  plot.Title = std::string("CU noise per channel (") + LevelUnit(raw) + ")";
  plot.X.Min = 0.5;
  plot.X.Max = kChannelNames.size() + 0.5;
  Range range;
  for (std::size_t c = 0; c < levels.size(); ++c) {
    plot.X.Ticks.push_back({static_cast<double>(c + 1), kChannelNames[c]});
    PlotBar bar;
    if (sampled[c]) {
      const auto value = [&](std::size_t i) {
        // Each step is clamped to 256 before the int cast. Any step above 255 then gets no value,
        // because 256 lies outside 0..255, and a large count cannot wrap to a negative int.
        return LevelValue(static_cast<int>(std::min<std::uint32_t>(levels[c][i], 256)), raw,
                          cuContact);
      };
      // In microvolts the highest step is the lowest value.
      const std::optional<double> ends[2] = {value(0), value(1)};
      if (ends[0] && ends[1]) {
        bar.Low = std::min(*ends[0], *ends[1]);
        bar.High = std::max(*ends[0], *ends[1]);
      } else {
        // With one end missing, the bar collapses to the end that has a value; with both missing,
        // Low and High stay empty.
        bar.Low = bar.High = ends[0] ? ends[0] : ends[1];
      }
      bar.Mean = value(2);
    }
    for (const std::optional<double>& v : {bar.Low, bar.High, bar.Mean}) Widen(range, v);
    plot.Bars.push_back(bar);
  }
  // When no bar has any value, the axis uses the mode's whole range.
  const std::array<double, 2> ends = range.value_or(WholeLevelRange(raw));
  plot.Y = ValueAxis(ends[0], ends[1], kNoiseTicks);
  return plot;
}

}  // namespace vl
