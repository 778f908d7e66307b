#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ResultRow.h"
#include "Rgb.h"

namespace vl {

// The limits a seat is judged against. Signal strengths are receiver EMF in microvolts, margins
// the EMF over the CU's noise of the same channel in dB, the battery in volts.
struct VerdictThresholds {
  double FailEmf = 10;
  double WeakEmf = 30;
  double FailMarginDb = 6;
  double WeakMarginDb = 12;
  double BatteryLow = 4.6;
  // A CU channel's EMF less than this above the channel's mute level is weak: the receiver
  // opens for it, but barely.
  double WeakMuteMarginDb = 6;
};

// The six settings by their names, for the settings store, the dialog and the report.
enum class ThresholdField {
  FailEmf,
  WeakEmf,
  FailMarginDb,
  WeakMarginDb,
  BatteryLow,
  WeakMuteMarginDb
};
constexpr std::array<ThresholdField, 6> ThresholdFields = {
    ThresholdField::FailEmf,      ThresholdField::WeakEmf,    ThresholdField::FailMarginDb,
    ThresholdField::WeakMarginDb, ThresholdField::BatteryLow, ThresholdField::WeakMuteMarginDb};
const char* ThresholdName(ThresholdField field);     // "FailEmf", ...
const char* ThresholdCaption(ThresholdField field);  // "Fail below EMF", ...
const char* ThresholdUnit(ThresholdField field);     // "uV", "dB" or "V"
double& ThresholdValue(VerdictThresholds& thresholds, ThresholdField field);
double ThresholdValue(const VerdictThresholds& thresholds, ThresholdField field);

// Empty when `value` is allowed for `field` on its own (a range of what the levels can reach);
// else the message that says why not.
std::string CheckThreshold(ThresholdField field, double value);
// Empty when every field is in range and each fail limit lies at or below its weak limit;
// else the first message, with the field to mend in `wrong` when given.
std::string CheckThresholds(const VerdictThresholds& thresholds, ThresholdField* wrong = nullptr);

// A value as it is stored and shown: locale-free, no trailing zeros ("4.6", "10").
std::string ThresholdText(double value);
// The thresholds from their stored texts (`stored` gives a field's text, or nothing): a
// missing or invalid value takes its default, and so does a pair whose fail limit lies above
// its weak limit. `ignored`, when given, hears of each stored text that is not used, with why.
VerdictThresholds ThresholdsFromTexts(
    const std::function<std::optional<std::string>(ThresholdField)>& stored,
    const std::function<void(ThresholdField, const std::string& why)>& ignored = {});

// From best to worst.
enum class Verdict { Pass, Weak, Fail, NotTested };
constexpr std::array<const char*, 4> VerdictTexts = {"Pass", "Weak", "Fail", "Not tested"};
inline const char* VerdictText(Verdict v) {
  return VerdictTexts[static_cast<std::size_t>(v)];
}

// The colour of a seat's verdict wherever a seat is drawn or filled (room tiles, grid, reports);
// a seat not tested, or not yet, is grey.
constexpr Rgb RoomUntestedFill{0xBD, 0xBD, 0xBD};
Rgb VerdictFill(Verdict verdict);
// True when `v` is `limit` or worse; a seat that was not tested counts as worse than Fail,
// since nothing is known of it.
bool AtOrBelow(Verdict v, Verdict limit);

// The CU channels, in the order of the test run's CU phase and of `ChannelNoise` (ResultRow.h).
constexpr std::array<const char*, 4> VerdictChannelNames = {"CU audio 1", "CU audio 2",
                                                            "CU audio 3", "CU data"};

// The EMF of a level held in volts (the test run's means); 3001 stands for above 3000 uV.
std::int32_t LevelMicrovolts(float volts);

// What a test's seats are judged by besides their own rows.
struct TestConditions {
  ChannelNoise Noise;  // uV per CU channel; empty where the channel was not sampled
  // uV per CU channel; empty where the mute level was not read or is step 0, which judges nothing
  ChannelNoise MuteLevels;
  bool DuSupported = false;  // the firmware gave the units' own levels and battery
};
// The CU's noise per channel in microvolts from its levels (max, min, mean in steps), where
// the channel was sampled.
ChannelNoise NoiseHeard(const std::array<std::array<std::uint32_t, 3>, 4>& levels,
                        const std::array<bool, 4>& sampled);
// The mute levels as the verdict hears them: nothing when they were not read, or for step 0.
ChannelNoise MuteLevelsHeard(const std::array<std::uint8_t, 4>& steps, bool read);

// What one seat was judged.
struct UnitVerdict {
  Verdict Value = Verdict::NotTested;
  // Why it is not Pass, most severe first: "CU audio 2: 12 uV, margin 4.0 dB", "battery 4.410 V",
  // "off-line", "no contact", "not reached"; last, what could not be judged.
  std::vector<std::string> Reasons;
  // Per CU channel; empty without a measured level, without that channel's noise, or for a
  // level below the table (0 uV), which has no finite margin.
  std::array<std::optional<double>, 4> MarginsDb;
  // The smallest margin and its channel (index into VerdictChannelNames); -1 when none.
  std::optional<double> WorstMarginDb;
  int WorstChannel = -1;
};

// Judges one row of a test.
UnitVerdict JudgeUnit(const ResultRow& row, const TestConditions& conditions,
                      const VerdictThresholds& thresholds);

struct VerdictSummary {
  int Pass = 0;
  int Weak = 0;
  int Fail = 0;
  int NotTested = 0;
  void Add(Verdict v);
  // The seats the test reached.
  int Judged() const { return Pass + Weak + Fail; }
  // "Pass 12, Weak 1, Fail 1", with ", Not tested 2" when there are such seats.
  std::string Text() const;
};

// Every row of a test run judged, in the run's order, and their counts.
struct RunVerdicts {
  std::vector<UnitVerdict> Units;
  VerdictSummary Summary;
};
RunVerdicts JudgeRows(const std::vector<ResultRow>& rows, const TestConditions& conditions,
                      const VerdictThresholds& thresholds);

// All reasons in one line, as the report and the tables write them: "a; b".
std::string ReasonsText(const std::vector<std::string>& reasons);

// "12.3": how margins are written in reasons, tables and reports; never "-0.0".
std::string FormatDb(double db);

}  // namespace vl
