/*
 * Tests how a unit's stored measurement row is turned into a verdict and reasons, how rows add up
 * to a run summary, and how the verdict thresholds are checked and read back from stored texts.
 * Each case starts from GoodRow and Quiet, changes a few fields through its Change function, and
 * calls JudgeUnit with the default thresholds. Those defaults are never written out here. The case
 * expectations put them at the edges shown by each pair of "at the limit" and "below the limit"
 * cases. JudgeSite builds rows from simulated site configurations so that the demonstration sites
 * can be judged the same way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "LevelFormat.h"
#include "SiteFile.h"
#include "Verdict.h"

namespace vl {
namespace {

// The level in volts of the first table step with this EMF, as a measurement stores it.
float Emf(std::int32_t microvolts) {
  // Finds the first table entry equal to the EMF. Its index is the step, and the step times
  // VoltsPerStep is the level in volts that a measurement keeps.
  const auto at = std::ranges::find(MicrovoltTable, microvolts);
  EXPECT_NE(at, MicrovoltTable.end()) << microvolts << " uV is not in the table";
  return static_cast<float>((at - MicrovoltTable.begin()) * VoltsPerStep);
}
float BatteryStep(int step) {
  // The battery is stored as a step in volts times BatteryScale. Steps 157 and 156 straddle the
  // default low-battery limit in the cases below.
  return static_cast<float>(step * VoltsPerStep) * BatteryScale;
}

// Every level 300 uV, battery 5.01 V, answered twice: a seat that passes over a 3 uV noise.
ResultRow GoodRow() {
  ResultRow row;
  // Sets only the means of the six level triples; the other fields of each triple keep their
  // defaults.
  for (VoltTriple* t :
       {&row.CuAudio1, &row.CuAudio2, &row.CuAudio3, &row.CuData, &row.DuAudio, &row.DuData})
    t->Mean = Emf(300);
  row.Battery.Mean = BatteryStep(171);
  // Two answers and no misses, so the contact checks stay quiet until a case adds misses.
  row.ContactCount = 2;
  return row;
}
// A noise of 3 uV; mute levels of 0 uV, which any level is above.
const TestConditions Quiet = {{3, 3, 3, 3}, {0, 0, 0, 0}, true};

// Each case names the one rule it probes. The expected reasons give both the exact text and the
// order, so a change to wording or ordering in JudgeUnit breaks this table.
TEST(Verdict, TableOfCases) {
  struct Case {
    const char* Name;
    void (*Change)(ResultRow&, TestConditions&);
    Verdict Expected;
    std::vector<std::string> Reasons;
  };
  const Case cases[] = {
      {"all strong", [](ResultRow&, TestConditions&) {}, Verdict::Pass, {}},
      {"EMF at the fail limit is weak",
       [](ResultRow& r, TestConditions& k) {
         // A noise of 1 uV isolates the EMF check: 10 uV against 1 uV is 20·log10(10) = 20.0 dB,
         // far above any margin limit.
         r.CuAudio2.Mean = Emf(10);
         k.Noise[1] = 1;
       },
       Verdict::Weak,
       {"CU audio 2: 10uV, margin 20.0 dB"}},
      {"EMF below the fail limit",
       [](ResultRow& r, TestConditions& k) {
         r.CuAudio2.Mean = Emf(9);
         k.Noise[1] = 1;
       },
       Verdict::Fail,
       {"CU audio 2: 9uV, margin 19.1 dB"}},
      {"EMF at the weak limit passes",
       [](ResultRow& r, TestConditions& k) {
         r.CuData.Mean = Emf(30);
         k.Noise[3] = 1;
       },
       Verdict::Pass,
       {}},
      {"EMF below the weak limit",
       [](ResultRow& r, TestConditions& k) {
         r.CuData.Mean = Emf(29);
         k.Noise[3] = 1;
       },
       Verdict::Weak,
       {"CU data: 29uV, margin 29.2 dB"}},
      {"margin at the fail limit (6.02 dB shown as 6.0) is weak",
       [](ResultRow&, TestConditions& k) { k.Noise[0] = 150; },
       Verdict::Weak,
       {"CU audio 1: 300uV, margin 6.0 dB"}},
      {"margin below the fail limit",
       [](ResultRow& r, TestConditions& k) {
         // 290 uV against 150 uV is 20·log10(1.933) ≈ 5.7 dB, under the fail margin; 300 against
         // 150 gives 6.02 dB, which only counts as weak.
         r.CuAudio1.Mean = Emf(290);
         k.Noise[0] = 150;
       },
       Verdict::Fail,
       {"CU audio 1: 290uV, margin 5.7 dB"}},
      {"margin at the weak limit passes",
       [](ResultRow& r, TestConditions& k) {
         // 400/100 gives 12.04 dB, which passes, while 390/100 gives 11.8 dB in the next case,
         // which is weak.
         r.CuAudio3.Mean = Emf(400);
         k.Noise[2] = 100;
       },
       Verdict::Pass,
       {}},
      {"margin below the weak limit",
       [](ResultRow& r, TestConditions& k) {
         r.CuAudio3.Mean = Emf(390);
         k.Noise[2] = 100;
       },
       Verdict::Weak,
       {"CU audio 3: 390uV, margin 11.8 dB"}},
      {"noise of 0 uV counts as 1 uV",
       [](ResultRow& r, TestConditions& k) {
         // With the noise counted as 1 uV, 12 uV gives 20·log10(12) ≈ 21.6 dB. Without that floor,
         // a noise of 0 would give an infinite margin.
         r.CuAudio1.Mean = Emf(12);
         k.Noise[0] = 0;
       },
       Verdict::Weak,
       {"CU audio 1: 12uV, margin 21.6 dB"}},
      {"level of 0 uV is below the table and has no margin",
       [](ResultRow& r, TestConditions&) { r.CuAudio2.Mean = Emf(0); },
       Verdict::Fail,
       {"CU audio 2: 0uV, below the table"}},
      {"level above the table against noise above it",
       [](ResultRow& r, TestConditions& k) {
         // Step 0 is read as above the top of the table. Against a 3001 uV noise, also above the
         // table, the margin shows as 0.0 dB and the unit fails.
         r.CuAudio1.Mean = 0;
         k.Noise[0] = 3001;
       },
       Verdict::Fail,
       {"CU audio 1: above 3000uV, margin 0.0 dB"}},
      {"no noise sampled: EMF only",
       [](ResultRow& r, TestConditions& k) {
         r.CuAudio1.Mean = Emf(30);
         // Clearing every channel's noise leaves only the EMF check, so 30 uV, at the weak limit,
         // passes.
         k.Noise = {};
       },
       Verdict::Pass,
       {}},
      {"battery shown as the limit passes",
       [](ResultRow& r, TestConditions&) { r.Battery.Mean = BatteryStep(157); },
       Verdict::Pass,
       {}},
      {"battery below the limit",
       [](ResultRow& r, TestConditions&) { r.Battery.Mean = BatteryStep(156); },
       Verdict::Weak,
       {"battery 4.570 V"}},
      {"unit's own levels judged on EMF",
       [](ResultRow& r, TestConditions&) {
         r.DuAudio.Mean = Emf(29);
         r.DuData.Mean = Emf(0);
       },
       Verdict::Fail,
       {"DU data: 0uV, below the table", "DU audio: 29uV"}},
      {"no DU support: unit levels and battery not judged",
       [](ResultRow& r, TestConditions& k) {
         // The unit's own levels and the battery are zeroed. They would fail or be weak if
         // DuSupported did not switch their checks off.
         r.DuAudio = r.DuData = r.Battery = {};
         k.DuSupported = false;
       },
       Verdict::Pass,
       {}},
      {"fail reasons before weak ones",
       [](ResultRow& r, TestConditions&) {
         // The fail reason for CU audio 3 comes before the weak battery reason, even though the
         // battery is checked on a different part of the row.
         r.Battery.Mean = BatteryStep(150);
         r.CuAudio3.Mean = Emf(5);
       },
       Verdict::Fail,
       {"CU audio 3: 5uV, margin 4.4 dB", "battery 4.395 V"}},
      {"off-line without an answer",
       [](ResultRow& r, TestConditions&) {
         // Clearing the row also clears GoodRow's two contacts. Off-line with no answer then gives
         // the single reason and no contact count.
         r = {};
         r.UnitStatus = UnitOffline;
         r.NoContactCount = 4;
         r.LastResultCode = ResultNoAnswer;
       },
       Verdict::Fail,
       {"off-line"}},
      {"off-line after good answers",
       [](ResultRow& r, TestConditions&) {
         // GoodRow's two contacts stay, so the four misses are reported out of 2 + 4 = 6.
         r.UnitStatus = UnitOffline;
         r.NoContactCount = 4;
       },
       Verdict::Fail,
       {"off-line", "missed 4 of 6 contacts"}},
      {"missed contacts",
       [](ResultRow& r, TestConditions&) {
         // Reported as 3 missed of 1 + 3 = 4 attempts.
         r.ContactCount = 1;
         r.NoContactCount = 3;
       },
       Verdict::Weak,
       {"missed 3 of 4 contacts"}},
      {"another unit answered in its place",
       [](ResultRow& r, TestConditions&) {
         r = {};
         r.LastResultCode = ResultWrongUnit;
         r.AnsweredBy = 1002;
       },
       Verdict::Fail,
       {"another unit (1002) answered"}},
      {"a margin just below zero is no negative zero",
       [](ResultRow& r, TestConditions& k) {
         // 3000 uV against 3001 uV is about −0.0003 dB. It must print as 0.0, not −0.0, and it
         // still fails.
         r.CuAudio1.Mean = Emf(3000);
         k.Noise[0] = 3001;
       },
       Verdict::Fail,
       {"CU audio 1: 3000uV, margin 0.0 dB"}},
      {"below the mute level",
       [](ResultRow& r, TestConditions& k) {
         r.CuAudio1.Mean = Emf(45);
         k.MuteLevels[0] = 71;
       },
       Verdict::Fail,
       {"CU audio 1: 45uV, margin 23.5 dB, below the mute level 71uV"}},
      {"at the mute level: heard, but weak",
       [](ResultRow& r, TestConditions& k) {
         // 71 against 71 is 0.0 dB above the mute level, so the CU would open, but with less than
         // the default mute margin. 140 against 71 in the next case is 5.9 dB, and 143 gives about
         // 6.07 dB, which passes.
         r.CuAudio1.Mean = Emf(71);
         k.MuteLevels[0] = 71;
       },
       Verdict::Weak,
       {"CU audio 1: 71uV, margin 27.5 dB, 0.0 dB above the mute level 71uV"}},
      {"less than the mute margin above it",
       [](ResultRow& r, TestConditions& k) {
         r.CuData.Mean = Emf(140);
         k.MuteLevels[3] = 71;
       },
       Verdict::Weak,
       {"CU data: 140uV, margin 33.4 dB, 5.9 dB above the mute level 71uV"}},
      {"the mute margin above it passes",
       [](ResultRow& r, TestConditions& k) {
         r.CuData.Mean = Emf(143);
         k.MuteLevels[3] = 71;
       },
       Verdict::Pass,
       {}},
      {"a mute level not known judges nothing, and says so once",
       [](ResultRow& r, TestConditions& k) {
         // 45 uV would fail against a mute level of 71. With two mute levels unknown nothing is
         // judged, and one reason names both channels.
         r.CuAudio2.Mean = Emf(45);
         k.MuteLevels[1] = std::nullopt;
         k.MuteLevels[3] = std::nullopt;
       },
       Verdict::Pass,
       {"not judged by the mute level of CU audio 2, CU data"}},
      {"missed once, never answered",
       [](ResultRow& r, TestConditions&) {
         // A miss with no answer at all fails as "no contact". The same row with no misses and no
         // result code is "not reached" in the last case.
         r = {};
         r.NoContactCount = 1;
       },
       Verdict::Fail,
       {"no contact"}},
      {"reached but the request failed",
       [](ResultRow& r, TestConditions&) {
         r = {};
         r.LastResultCode = ResultFailed;
       },
       Verdict::Fail,
       {"no contact"}},
      {"not reached",
       [](ResultRow& r, TestConditions&) { r = {}; },
       Verdict::NotTested,
       {"not reached"}},
  };
  // Each case starts from fresh copies, so no change carries over to the next case.
  for (const Case& c : cases) {
    ResultRow row = GoodRow();
    TestConditions conditions = Quiet;
    c.Change(row, conditions);
    const UnitVerdict v = JudgeUnit(row, conditions, VerdictThresholds{});
    // Verdicts are compared as text so that a failure message shows readable names.
    EXPECT_EQ(VerdictText(v.Value), std::string(VerdictText(c.Expected))) << c.Name;
    EXPECT_EQ(v.Reasons, c.Reasons) << c.Name;
  }
}

TEST(Verdict, MarginsAndTheWorstChannel) {
  ResultRow row = GoodRow();
  row.CuAudio2.Mean = Emf(30);
  row.CuAudio3.Mean = Emf(0);
  // Noise is 3 uV on the first three channels and unknown on CU data. 300/3 gives 40 dB, and 30/3
  // gives 20 dB on CU audio 2, which becomes the worst channel at index 1.
  const UnitVerdict v = JudgeUnit(row, {{3, 3, 3, std::nullopt}, Quiet.MuteLevels, true}, {});
  ASSERT_TRUE(v.MarginsDb[0] && v.MarginsDb[1]);
  EXPECT_DOUBLE_EQ(*v.MarginsDb[0], 40.0);
  EXPECT_DOUBLE_EQ(*v.MarginsDb[1], 20.0);
  EXPECT_FALSE(v.MarginsDb[2]) << "0 uV has no finite margin";
  EXPECT_FALSE(v.MarginsDb[3]) << "no noise sampled";
  ASSERT_TRUE(v.WorstMarginDb);
  EXPECT_DOUBLE_EQ(*v.WorstMarginDb, 20.0);
  EXPECT_EQ(v.WorstChannel, 1);

  // A row with no levels has no margin at all, so the worst channel is −1.
  const UnitVerdict none = JudgeUnit(ResultRow{}, Quiet, {});
  EXPECT_FALSE(none.WorstMarginDb);
  EXPECT_EQ(none.WorstChannel, -1);
}

TEST(Verdict, ChangedThresholdsApply) {
  VerdictThresholds t;
  t.FailEmf = 400;
  t.WeakEmf = 500;
  // GoodRow's 300 uV is under a fail EMF of 400, its 5.01 V battery is under 5.1 V, and its 40 dB
  // margin is under 45 dB.
  EXPECT_EQ(JudgeUnit(GoodRow(), Quiet, t).Value, Verdict::Fail);
  t = {};
  t.BatteryLow = 5.1;
  EXPECT_EQ(JudgeUnit(GoodRow(), Quiet, t).Value, Verdict::Weak);
  t = {};
  t.FailMarginDb = 45;
  t.WeakMarginDb = 50;
  EXPECT_EQ(JudgeUnit(GoodRow(), Quiet, t).Value, Verdict::Fail);
}

TEST(Verdict, RowsAreCountedIntoTheSummary) {
  ResultRow weak = GoodRow();
  weak.Battery.Mean = BatteryStep(140);
  ResultRow offline;
  offline.UnitStatus = UnitOffline;
  // The offline row counts as Fail and the empty row as Not tested. The second summary shows that
  // the "Not tested" term is left out when its count is zero.
  const RunVerdicts run = JudgeRows({GoodRow(), GoodRow(), weak, offline, ResultRow{}}, Quiet, {});
  ASSERT_EQ(run.Units.size(), 5u);
  EXPECT_EQ(run.Units[2].Value, Verdict::Weak);
  EXPECT_EQ(run.Summary.Text(), "Pass 2, Weak 1, Fail 1, Not tested 1");
  EXPECT_EQ(JudgeRows({GoodRow()}, Quiet, {}).Summary.Text(), "Pass 1, Weak 0, Fail 0");
}

// Each channel against its own mute level, on both sides of each limit.
TEST(Verdict, EveryChannelHearsItsMuteLevel) {
  // Pointers to members let the same loop set each CU channel in turn.
  VoltTriple ResultRow::*const channels[] = {&ResultRow::CuAudio1, &ResultRow::CuAudio2,
                                             &ResultRow::CuAudio3, &ResultRow::CuData};
  const struct {
    std::int32_t Emf;
    Verdict Expected;
  } sides[] = {{45, Verdict::Fail},
               {70, Verdict::Fail},
               {71, Verdict::Weak},
               {140, Verdict::Weak},
               {143, Verdict::Pass}};
  for (std::size_t c = 0; c < 4; ++c)
    for (const auto& side : sides) {
      ResultRow row = GoodRow();
      (row.*channels[c]).Mean = Emf(side.Emf);
      TestConditions conditions = Quiet;
      conditions.MuteLevels[c] = 71;
      EXPECT_EQ(JudgeUnit(row, conditions, {}).Value, side.Expected)
          << VerdictChannelNames[c] << " at " << side.Emf << " uV";
    }
  // As read from the CU: step 0 and a failed reading judge nothing.
  EXPECT_EQ(MuteLevelsHeard({0, 100, 8, 200}, true), (ChannelNoise{std::nullopt, 71, 3000, 0}));
  // A failed reading leaves every mute level unknown, whatever the steps.
  EXPECT_EQ(MuteLevelsHeard({90, 100, 8, 200}, false), ChannelNoise{});
  VerdictThresholds t;
  // With no mute margin asked, a level exactly at the mute level passes.
  t.WeakMuteMarginDb = 0;
  TestConditions conditions = Quiet;
  conditions.MuteLevels[0] = 71;
  ResultRow row = GoodRow();
  row.CuAudio1.Mean = Emf(71);
  EXPECT_EQ(JudgeUnit(row, conditions, t).Value, Verdict::Pass) << "no margin asked";
}

TEST(Verdict, GateOrder) {
  // The checks place the verdicts in the order Pass, Weak, Fail, Not tested from best to worst.
  EXPECT_TRUE(AtOrBelow(Verdict::Weak, Verdict::Weak));
  EXPECT_TRUE(AtOrBelow(Verdict::Fail, Verdict::Weak));
  EXPECT_TRUE(AtOrBelow(Verdict::NotTested, Verdict::Fail));
  EXPECT_FALSE(AtOrBelow(Verdict::Pass, Verdict::Weak));
  EXPECT_FALSE(AtOrBelow(Verdict::Weak, Verdict::Fail));
}

TEST(VerdictThresholds, RangesAndOrder) {
  // The defaults give an empty message.
  EXPECT_EQ(CheckThresholds({}), "");
  const struct {
    ThresholdField Field;
    double Value;
    ThresholdField Wrong;
    const char* Message;
  } cases[] = {
      {ThresholdField::FailEmf, 0, ThresholdField::FailEmf,
       "\"Fail below EMF\" must be a number from 1 to 3000 uV."},
      {ThresholdField::WeakEmf, 3000.5, ThresholdField::WeakEmf,
       "\"Weak below EMF\" must be a number from 1 to 3000 uV."},
      {ThresholdField::FailMarginDb, -1, ThresholdField::FailMarginDb,
       "\"Fail below margin\" must be a number from 0 to 70 dB."},
      {ThresholdField::WeakMarginDb, 70.1, ThresholdField::WeakMarginDb,
       "\"Weak below margin\" must be a number from 0 to 70 dB."},
      {ThresholdField::BatteryLow, 7.6, ThresholdField::BatteryLow,
       "\"Low battery below\" must be a number from 0 to 7.5 V."},
      {ThresholdField::BatteryLow, std::nan(""), ThresholdField::BatteryLow,
       "\"Low battery below\" must be a number from 0 to 7.5 V."},
      {ThresholdField::WeakMuteMarginDb, 70.5, ThresholdField::WeakMuteMarginDb,
       "\"Weak below mute margin\" must be a number from 0 to 70 dB."},
      {ThresholdField::WeakEmf, 9.5, ThresholdField::FailEmf,
       "\"Fail below EMF\" must not be above \"Weak below EMF\"."},
      {ThresholdField::FailMarginDb, 12.5, ThresholdField::FailMarginDb,
       "\"Fail below margin\" must not be above \"Weak below margin\"."},
  };
  // Each case changes one field away from the defaults. ThresholdValue returns a reference, so the
  // assignment changes t directly.
  for (const auto& c : cases) {
    VerdictThresholds t;
    ThresholdValue(t, c.Field) = c.Value;
    // Preset to a different field in most cases, so the check shows that CheckThresholds writes
    // the offending field itself.
    ThresholdField wrong = ThresholdField::BatteryLow;
    EXPECT_EQ(CheckThresholds(t, &wrong), c.Message) << ThresholdName(c.Field) << " " << c.Value;
    EXPECT_EQ(wrong, c.Wrong) << ThresholdName(c.Field) << " " << c.Value;
  }
  VerdictThresholds equal;
  // Both ends of each range, and fail limits equal to weak limits, must be accepted.
  equal.FailEmf = equal.WeakEmf = 3000;
  equal.FailMarginDb = equal.WeakMarginDb = 0;
  equal.BatteryLow = 0;
  EXPECT_EQ(CheckThresholds(equal), "") << "limits at their bounds and equal pairs are allowed";
}

TEST(VerdictThresholds, FromStoredTexts) {
  // The map is taken by value. The lookup lambda captures it by reference and is used only inside
  // the ThresholdsFromTexts call.
  const auto read = [](std::map<std::string, std::string> stored) {
    return ThresholdsFromTexts([&](ThresholdField f) -> std::optional<std::string> {
      const auto at = stored.find(ThresholdName(f));
      if (at == stored.end()) return std::nullopt;
      return at->second;
    });
  };
  const VerdictThresholds changed = read({{"FailEmf", "15"},
                                          {"WeakEmf", "40.5"},
                                          {"FailMarginDb", "3"},
                                          {"WeakMarginDb", "9"},
                                          {"BatteryLow", "4.8"}});
  EXPECT_EQ(changed.FailEmf, 15);
  EXPECT_EQ(changed.WeakEmf, 40.5);
  EXPECT_EQ(changed.FailMarginDb, 3);
  EXPECT_EQ(changed.WeakMarginDb, 9);
  EXPECT_EQ(changed.BatteryLow, 4.8);
  // Stored values print back without trailing zeros.
  EXPECT_EQ(ThresholdText(changed.WeakEmf), "40.5");
  EXPECT_EQ(ThresholdText(changed.BatteryLow), "4.8");

  // Missing, not a number, out of range, or a pair out of order: the defaults.
  const VerdictThresholds defaults;
  // FailEmf 50 above WeakEmf 40 is out of order, "4,5" is not a number, 99 dB is out of range and
  // BatteryLow is missing. Every field, including WeakEmf's 40 that is in range by itself, must
  // come out at its default.
  const VerdictThresholds fallen =
      read({{"FailEmf", "50"}, {"WeakEmf", "40"}, {"FailMarginDb", "4,5"}, {"WeakMarginDb", "99"}});
  for (ThresholdField f : ThresholdFields)
    EXPECT_EQ(ThresholdValue(fallen, f), ThresholdValue(defaults, f)) << ThresholdName(f);
}

// What a test would keep of a simulated unit that answered every time, and the run's verdicts.
RunVerdicts JudgeSite(const sim::CuConfig& site) {
  std::vector<ResultRow> rows;
  for (const sim::UnitConfig& u : site.Units) {
    ResultRow row;
    // Site levels are table steps; a step times VoltsPerStep is the stored volts, as in Emf.
    const auto volts = [](int step) { return static_cast<float>(step * VoltsPerStep); };
    VoltTriple* cu[] = {&row.CuAudio1, &row.CuAudio2, &row.CuAudio3, &row.CuData};
    for (std::size_t c = 0; c < 4; ++c) cu[c]->Mean = volts(u.CuLevels[c]);
    row.DuAudio.Mean = volts(u.AudioLevel);
    row.DuData.Mean = volts(u.DataLevel);
    row.Battery.Mean = volts(u.Battery) * BatteryScale;
    // A present unit with any chance to answer is counted as one contact. Any other unit is
    // offline after four misses.
    if (u.Present && u.AnswerProbability > 0) {
      row.ContactCount = 1;
    } else {
      row.NoContactCount = 4;
      row.UnitStatus = UnitOffline;
    }
    rows.push_back(row);
  }
  // Mute levels are taken as a successful reading, and each noise step is turned into microvolts
  // through the table.
  TestConditions conditions{{}, MuteLevelsHeard(site.MuteLevels, true), true};
  for (std::size_t c = 0; c < 4; ++c) conditions.Noise[c] = MicrovoltTable[site.Noise[c]];
  return JudgeRows(rows, conditions, {});
}

// The demonstration sites look like a real room: every verdict shows, each for its reason.
TEST(Verdict, DemoSitesShowEveryVerdict) {
  sim::CuConfig units;
  units.Noise = sim::DemoNoise;
  units.MuteLevels = sim::DemoMute;
  units.Units = sim::DemoUnits(12);
  const RunVerdicts demo = JudgeSite(units);
  // Among the twelve demonstration units, unit 6 is weak only for its battery and unit 11 only for
  // a low CU audio 1 level.
  EXPECT_EQ(demo.Summary.Text(), "Pass 10, Weak 2, Fail 0");
  EXPECT_EQ(demo.Units[6].Reasons, std::vector<std::string>{"battery 4.395 V"});
  EXPECT_EQ(demo.Units[11].Value, Verdict::Weak);
  EXPECT_TRUE(demo.Units[11].Reasons[0].starts_with("CU audio 1: 2")) << demo.Units[11].Reasons[0];
  units.Units = sim::DemoUnits(2);
  EXPECT_EQ(JudgeSite(units).Summary.Text(), "Pass 2, Weak 0, Fail 0");

  const struct {
    const char* File;
    const char* Summary;
  } files[] = {{"demo-site.txt", "Pass 5, Weak 2, Fail 1"},
               {"demo-test-site.txt", "Pass 2, Weak 2, Fail 1"},
               {"loud-noise-site.txt", "Pass 0, Weak 0, Fail 8"}};
  for (const auto& f : files) {
    sim::CuConfig site;
    std::string error;
    // Site files are read from the simulator folder; a load error is printed with the failure.
    ASSERT_TRUE(sim::LoadSiteFile(std::string(VL_SIM_FOLDER) + "/" + f.File, site, &error))
        << error;
    EXPECT_EQ(JudgeSite(site).Summary.Text(), f.Summary) << f.File;
  }
}

}  // namespace
}  // namespace vl
