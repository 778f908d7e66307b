#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ResultRow.h"

// What the details windows plot, without Qt: the series from the result rows, the axes and their
// ticks. The windows only draw it.
namespace vl {

// A labelled mark on an axis.
struct PlotTick {
  double Value = 0;
  std::string Text;
  bool operator==(const PlotTick&) const = default;
};

// An axis: the range it spans and its marks.
struct PlotAxis {
  double Min = 0;
  double Max = 1;
  std::vector<PlotTick> Ticks;
  // Where `value` lies along the axis drawn from `from` (at Min) to `to` (at Max).
  double Place(double value, double from, double to) const;
  bool operator==(const PlotAxis&) const = default;
};

// An axis over the values `lo`..`hi`: at most `maxTicks` ticks (2 or more) at a step of 1, 2 or 5
// times a power of ten, the range widened to the outer ticks, each tick with the decimals its
// step needs. Equal ends are widened around the value, so a flat line still gets a scale.
PlotAxis ValueAxis(double lo, double hi, int maxTicks);

// The passes 1..`passes` (at least one) with half a pass of room at either end; ticks at pass 1
// and at whole multiples of a 1-2-5 step, at most `maxTicks` of them.
PlotAxis PassAxis(int passes, int maxTicks);

// A line over the passes: one value per pass, pass 1 first, none for a pass without a success.
struct PlotLine {
  std::string Name;
  std::vector<std::optional<double>> Values;
  bool operator==(const PlotLine&) const = default;
};

// One bar per tick of the x axis, from low to high with a mark at the mean; each may be missing.
struct PlotBar {
  std::optional<double> Low, High, Mean;
  bool operator==(const PlotBar&) const = default;
};

struct Plot {
  std::string Title;  // with the unit of the values
  PlotAxis X, Y;
  std::vector<PlotLine> Lines;  // at x = pass
  std::vector<PlotBar> Bars;    // at x = 1, 2, ...
  bool operator==(const Plot&) const = default;
};

// The passes of a test so far: the last pass any unit had a success in.
int PassCount(const std::vector<ResultRow>& rows);

// A unit's mean levels over the test's `passes`, in the window's mode (A/D volts or microvolts):
// the CU's four channels, then the unit's audio and data where the CU measures units.
Plot UnitLevelPlot(const ResultRow& row, int passes, bool raw, bool cuContact, bool duSupported);

// The unit's battery in volts over the passes; no line where the CU measures no units.
Plot UnitBatteryPlot(const ResultRow& row, int passes, bool duSupported);

// The CU's noise per channel from its sampling in this test (`levels`: max, min, mean in steps),
// minimum to maximum with the mean, in the window's mode; no bar for a channel not sampled.
Plot CuNoisePlot(const std::array<std::array<std::uint32_t, 3>, 4>& levels,
                 const ChannelNoise& sampled, bool raw, bool cuContact);

}  // namespace vl
