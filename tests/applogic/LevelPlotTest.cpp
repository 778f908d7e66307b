#include <gtest/gtest.h>

#include "LevelFormat.h"
#include "LevelPlot.h"

namespace vl {
namespace {

std::vector<std::string> TickTexts(const PlotAxis& axis) {
  std::vector<std::string> texts;
  for (const PlotTick& t : axis.Ticks) texts.push_back(t.Text);
  return texts;
}

using Values = std::vector<std::optional<double>>;
constexpr std::nullopt_t gap = std::nullopt;

TEST(ValueAxis, NiceStepsCoverTheValues) {
  const struct {
    double Lo, Hi;
    int MaxTicks;
    double Min, Max;
    std::vector<std::string> Ticks;
  } cases[] = {
      {0, 3000, 6, 0, 3000, {"0", "1000", "2000", "3000"}},
      {212, 478, 6, 200, 500, {"200", "300", "400", "500"}},
      {0.156, 4.98, 6, 0, 5, {"0", "1", "2", "3", "4", "5"}},
      {0.01, 0.049, 5, 0.01, 0.05, {"0.01", "0.02", "0.03", "0.04", "0.05"}},
      // Step 2 would need 7 ticks: the next step, 5, is taken.
      {0.5, 10.5, 6, 0, 15, {"0", "5", "10", "15"}},
      // Reversed ends, negative values.
      {10, -10, 5, -10, 10, {"-10", "-5", "0", "5", "10"}},
      // A flat line gets a scale around its value; zero never reads "-0.0".
      {4.16, 4.16, 3, 3.5, 4.5, {"3.5", "4.0", "4.5"}},
      {0, 0, 5, -0.5, 0.5, {"-0.5", "0.0", "0.5"}},
      // Ends exactly on a step stay where they are.
      {1.2, 2.4, 7, 1.2, 2.4, {"1.2", "1.4", "1.6", "1.8", "2.0", "2.2", "2.4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Lo << ".." << c.Hi << " in " << c.MaxTicks);
    const PlotAxis axis = ValueAxis(c.Lo, c.Hi, c.MaxTicks);
    EXPECT_EQ(TickTexts(axis), c.Ticks);
    EXPECT_NEAR(axis.Min, c.Min, 1e-9);
    EXPECT_NEAR(axis.Max, c.Max, 1e-9);
    EXPECT_LE(axis.Ticks.size(), static_cast<std::size_t>(c.MaxTicks));
    EXPECT_LE(axis.Min, std::min(c.Lo, c.Hi));
    EXPECT_GE(axis.Max, std::max(c.Lo, c.Hi));
  }
}

TEST(PassAxis, PassOneAndWholeStepsWithinTheTicks) {
  const struct {
    int Passes;
    std::vector<std::string> Ticks;
  } cases[] = {
      {0, {"1"}},
      {1, {"1"}},
      {8, {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {9, {"1", "2", "4", "6", "8"}},
      {40, {"1", "10", "20", "30", "40"}},
  };
  for (const auto& c : cases) {
    const PlotAxis axis = PassAxis(c.Passes, 8);
    EXPECT_EQ(TickTexts(axis), c.Ticks) << c.Passes << " passes";
    EXPECT_EQ(axis.Min, 0.5);
    EXPECT_EQ(axis.Max, std::max(c.Passes, 1) + 0.5);
  }
}

TEST(PlotAxis, PlacesValuesLinearlyEitherWay) {
  const PlotAxis axis = ValueAxis(0, 100, 6);  // 0..100
  EXPECT_DOUBLE_EQ(axis.Place(25, 10, 210), 60);
  EXPECT_DOUBLE_EQ(axis.Place(100, 10, 210), 210);
  // Upwards on a screen: from the bottom at Min to the top at Max.
  EXPECT_DOUBLE_EQ(axis.Place(0, 200, 0), 200);
  EXPECT_DOUBLE_EQ(axis.Place(75, 200, 0), 50);
}

// A unit measured in passes 1, 2 and 4 of 5; pass 4 at steps below the calibrated range on audio 1.
ResultRow ThreePasses() {
  ResultRow row;
  row.Passes = {{1, {128, 64, 100, 72, 128, 64, 140}},
                {2, {64, 64, 100, 72, 100, 64, 142}},
                {4, {5, 64, 100, 72, 64, 100, 138}}};
  return row;
}

TEST(UnitLevelPlot, LinesPerChannelWithGapsInTheWindowsMode) {
  const ResultRow row = ThreePasses();
  const double v = VoltsPerStep;
  struct Case {
    const char* Name;
    bool Raw, Contact, Du;
    std::vector<Values> Lines;
    std::string Unit;
  };
  const Case cases[] = {
      {"raw",
       true,
       true,
       true,
       {{128 * v, 64 * v, gap, gap, gap},  // step 5 lies below the calibrated range
        {64 * v, 64 * v, gap, 64 * v, gap},
        {100 * v, 100 * v, gap, 100 * v, gap},
        {72 * v, 72 * v, gap, 72 * v, gap},
        {128 * v, 100 * v, gap, 64 * v, gap},
        {64 * v, 64 * v, gap, 100 * v, gap}},
       "V"},
      {"microvolts",
       false,
       true,
       true,
       {{37, 182, gap, gap, gap},
        {182, 182, gap, 182, gap},
        {71, 71, gap, 71, gap},
        {153, 153, gap, 153, gap},
        {37, 71, gap, 182, gap},
        {182, 182, gap, 71, gap}},
       "uV"},
      {"CU side only",
       false,
       true,
       false,
       {{37, 182, gap, gap, gap},
        {182, 182, gap, 182, gap},
        {71, 71, gap, 71, gap},
        {153, 153, gap, 153, gap}},
       "uV"},
      {"no CU contact", true, false, false, std::vector<Values>(4, Values(5)), "V"},
  };
  const std::vector<std::string> names = {"CU A1", "CU A2", "CU A3", "CU D", "DU A", "DU D"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Plot plot = UnitLevelPlot(row, 5, c.Raw, c.Contact, c.Du);
    ASSERT_EQ(plot.Lines.size(), c.Lines.size());
    for (std::size_t l = 0; l < c.Lines.size(); ++l) {
      EXPECT_EQ(plot.Lines[l].Name, names[l]);
      EXPECT_EQ(plot.Lines[l].Values, c.Lines[l]) << names[l];
    }
    EXPECT_NE(plot.Title.find("(" + c.Unit + ")"), std::string::npos) << plot.Title;
    EXPECT_EQ(plot.X, PassAxis(5, 8));
    EXPECT_TRUE(plot.Bars.empty());
  }
  // The y axis spans the values drawn, not more than a step beyond them.
  const Plot uv = UnitLevelPlot(row, 5, false, true, true);
  EXPECT_EQ(uv.Y.Min, 0);
  EXPECT_EQ(uv.Y.Max, 200);
  // Without values, the axes span the mode's whole range.
  const Plot empty = UnitLevelPlot(ResultRow{}, 0, false, true, true);
  EXPECT_TRUE(empty.Lines[0].Values.empty());
  EXPECT_EQ(empty.Y.Min, 0);
  EXPECT_EQ(empty.Y.Max, 3000);
  EXPECT_EQ(UnitLevelPlot(ResultRow{}, 0, true, false, true).Y.Max, 5);
}

TEST(UnitBatteryPlot, VoltsOverThePassesOnlyWhereUnitsAreMeasured) {
  const ResultRow row = ThreePasses();
  const Plot plot = UnitBatteryPlot(row, 5, true);
  ASSERT_EQ(plot.Lines.size(), 1u);
  const double v = VoltsPerStep * BatteryScale;
  const Values expected = {140 * v, 142 * v, gap, 138 * v, gap};
  ASSERT_EQ(plot.Lines[0].Values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(plot.Lines[0].Values[i].has_value(), expected[i].has_value()) << i;
    if (expected[i]) {
      EXPECT_NEAR(*plot.Lines[0].Values[i], *expected[i], 1e-6) << i;
    }
  }
  EXPECT_EQ(plot.Title, "Battery (V)");
  EXPECT_LE(plot.Y.Min, 138 * v);
  EXPECT_GE(plot.Y.Max, 142 * v);
  EXPECT_LE(plot.Y.Ticks.size(), 3u);

  const Plot none = UnitBatteryPlot(row, 5, false);
  EXPECT_TRUE(none.Lines.empty());
  EXPECT_EQ(none.X, plot.X);
}

TEST(PassCount, TheLastPassWithASuccess) {
  ResultRow later;
  later.Passes = {{2, {}}, {6, {}}};
  EXPECT_EQ(PassCount({}), 0);
  EXPECT_EQ(PassCount({ResultRow{}, ThreePasses()}), 4);
  EXPECT_EQ(PassCount({ThreePasses(), later, ResultRow{}}), 6);
  // Passes past the axis are left out rather than written past the line's end.
  const Plot cut = UnitBatteryPlot(later, 4, true);
  EXPECT_EQ(cut.Lines[0].Values, (Values{gap, 0.0, gap, gap}));
}

TEST(CuNoisePlot, MinimumToMaximumWithTheMeanPerSampledChannel) {
  // Max, min, mean in steps.
  const std::array<std::array<std::uint32_t, 3>, 4> levels = {
      {{72, 64, 68}, {140, 128, 135}, {255, 250, 252}, {300, 200, 210}}};
  const ChannelNoise sampled = {153, 30, std::nullopt, 2300};
  const double v = VoltsPerStep;

  const Plot raw = CuNoisePlot(levels, sampled, true, true);
  ASSERT_EQ(raw.Bars.size(), 4u);
  EXPECT_EQ(raw.Bars[0], (PlotBar{64 * v, 72 * v, 68 * v}));
  EXPECT_EQ(raw.Bars[1], (PlotBar{128 * v, 140 * v, 135 * v}));
  EXPECT_EQ(raw.Bars[2], PlotBar{});  // not sampled in this test
  // A step past 255 leaves only the end that has a value.
  EXPECT_EQ(raw.Bars[3], (PlotBar{200 * v, 200 * v, 210 * v}));
  EXPECT_EQ(TickTexts(raw.X), (std::vector<std::string>{"Audio 1", "Audio 2", "Audio 3", "Data"}));
  EXPECT_EQ(raw.X.Min, 0.5);
  EXPECT_EQ(raw.X.Max, 4.5);
  // The axis spans the bars, not the whole range: a few steps of noise stay readable.
  EXPECT_LE(raw.Y.Min, 64 * v);
  EXPECT_GT(raw.Y.Min, 0);
  EXPECT_GE(raw.Y.Max, 210 * v);
  EXPECT_LE(raw.Y.Max, 5.0);
  EXPECT_EQ(raw.Title, "CU noise per channel (V)");

  // In microvolts the highest step is the lowest value.
  const Plot uv = CuNoisePlot(levels, sampled, false, true);
  EXPECT_EQ(uv.Bars[0], (PlotBar{153, 182, 165}));
  EXPECT_EQ(uv.Bars[1], (PlotBar{27, 37, 30}));
  EXPECT_EQ(uv.Title, "CU noise per channel (uV)");

  const Plot offline = CuNoisePlot(levels, sampled, false, false);
  for (const PlotBar& bar : offline.Bars) EXPECT_EQ(bar, PlotBar{});
  EXPECT_EQ(offline.Y.Max, 3000);
}

}  // namespace
}  // namespace vl
