/*
 * Judges each seat of a test and handles the six verdict thresholds. The thresholds are read,
 * checked and formatted through Fields (each field's facts) and Members (each field's member
 * pointer). Both arrays are indexed by the ThresholdField value, so they and the enum must keep
 * one order. JudgeUnit turns a result row and the test's conditions (CU noise, mute levels, DU
 * support) into Pass, Weak or Fail with its reasons. JudgeRows applies it to every row and counts
 * the verdicts, and VerdictFill colours them.
 */
#include "Verdict.h"

#include <algorithm>
#include <cmath>

#include "LevelFormat.h"

namespace vl {

namespace {

// Name is the settings key, Caption the text messages use, and Min and Max the inclusive range
// CheckThreshold allows.
struct FieldInfo {
  const char* Name;
  const char* Caption;
  const char* Unit;
  double Min;
  double Max;
};

// EMF limits stay within what the table resolves, so a level of 0 uV always fails; margins within
// what two table entries can differ by; the battery within what its A/D step can show.
constexpr std::array<FieldInfo, 6> Fields = {{
    {"FailEmf", "Fail below EMF", "uV", 1, 3000},
    {"WeakEmf", "Weak below EMF", "uV", 1, 3000},
    {"FailMarginDb", "Fail below margin", "dB", 0, 70},
    {"WeakMarginDb", "Weak below margin", "dB", 0, 70},
    {"BatteryLow", "Low battery below", "V", 0, 7.5},
    {"WeakMuteMarginDb", "Weak below mute margin", "dB", 0, 70},
}};

// Lines up entry for entry with Fields, in ThresholdField order.
constexpr std::array<double VerdictThresholds::*, 6> Members = {
    &VerdictThresholds::FailEmf,      &VerdictThresholds::WeakEmf,
    &VerdictThresholds::FailMarginDb, &VerdictThresholds::WeakMarginDb,
    &VerdictThresholds::BatteryLow,   &VerdictThresholds::WeakMuteMarginDb};

// The enum value is used directly as the index, so it must be below the arrays' six entries.
const FieldInfo& Info(ThresholdField field) {
  return Fields[static_cast<std::size_t>(field)];
}

// 3001 gives "above 3000uV" and 25 gives "25uV".
std::string EmfText(std::int32_t emf) {
  // Written as the grid's cells write a level in microvolts.
  return emf > 3000 ? "above 3000uV" : std::to_string(emf) + "uV";
}

// Margins and batteries are judged as they are shown (0.1 dB, 1 mV), so a reason never reads as
// exactly the limit it broke.
double RoundedMargin(std::int32_t emf, std::int32_t noise) {
  // A noise below 1 counts as 1, so there is no division by zero. EMF 40 over noise 10 gives 20 *
  // log10(4) = 12.04, shown and judged as 12.0.
  const double db = 20 * std::log10(static_cast<double>(emf) / std::max(noise, 1));
  return std::round(db * 10) / 10 + 0.0;  // + 0.0 turns -0.0 into 0.0
}

// Ordered from mild to severe, so std::max keeps the worse of two severities.
enum Severity { Fine, Low, Failing };

}  // namespace

const char* ThresholdName(ThresholdField field) {
  return Info(field).Name;
}

const char* ThresholdCaption(ThresholdField field) {
  return Info(field).Caption;
}

const char* ThresholdUnit(ThresholdField field) {
  return Info(field).Unit;
}

double& ThresholdValue(VerdictThresholds& t, ThresholdField field) {
  return t.*Members[static_cast<std::size_t>(field)];
}

double ThresholdValue(const VerdictThresholds& t, ThresholdField field) {
  return t.*Members[static_cast<std::size_t>(field)];
}

std::string ThresholdText(double value) {
  // With three decimals, "10.000" loses its zeros and then its point, giving "10"; "4.600" gives
  // "4.6".
  std::string text = FormatFixed(value, 3, 0, false);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

VerdictThresholds ThresholdsFromTexts(
    const std::function<std::optional<std::string>(ThresholdField)>& stored,
    const std::function<void(ThresholdField, const std::string& why)>& ignored) {
  // The defaults reset a pair that contradicts itself, and they decide whether a value is worth
  // reporting.
  const VerdictThresholds defaults;
  VerdictThresholds t;
  const auto skip = [&](ThresholdField field, std::string why) {
    if (ignored) ignored(field, why);
  };
  for (ThresholdField field : ThresholdFields) {
    const std::optional<std::string> text = stored(field);
    if (!text) continue;
    double value = 0;
    if (!ParseVolts(*text, value)) {
      skip(field, "it is not a number");
    } else if (std::string range = CheckThreshold(field, value); !range.empty()) {
      // CheckThreshold ends its message with a full stop; dropping it lets the text read as a
      // reason.
      range.pop_back();  // the full stop
      skip(field, range);
    } else {
      ThresholdValue(t, field) = value;
    }
  }
  // A fail limit above its weak limit: neither is used.
  const auto pair = [&](ThresholdField fail, ThresholdField weak) {
    double& f = ThresholdValue(t, fail);
    double& w = ThresholdValue(t, weak);
    // Equal limits are allowed.
    if (f <= w) return;
    // A limit at its default (as stored, or for want of a usable one) is no news.
    const auto news = [&](ThresholdField field) {
      return ThresholdValue(t, field) != ThresholdValue(defaults, field);
    };
    if (news(fail))
      skip(fail,
           std::string("it lies above ") + ThresholdName(weak) + " (" + ThresholdText(w) + ")");
    if (news(weak))
      skip(weak,
           std::string("it lies below ") + ThresholdName(fail) + " (" + ThresholdText(f) + ")");
    // Stored FailEmf "50" with no WeakEmf: 50 > 30, so only FailEmf is reported ("it lies above
    // WeakEmf (30)"), and both limits end at their defaults of 10 and 30.
    f = ThresholdValue(defaults, fail);
    w = ThresholdValue(defaults, weak);
  };
  // Only the EMF and margin limits come in pairs; BatteryLow and WeakMuteMarginDb stand alone.
  pair(ThresholdField::FailEmf, ThresholdField::WeakEmf);
  pair(ThresholdField::FailMarginDb, ThresholdField::WeakMarginDb);
  return t;
}

std::string CheckThreshold(ThresholdField field, double value) {
  const FieldInfo& f = Info(field);
  // Both bounds are inclusive, and NaN or infinity never passes.
  if (std::isfinite(value) && value >= f.Min && value <= f.Max) return {};
  return std::string("\"") + f.Caption + "\" must be a number from " + ThresholdText(f.Min) +
         " to " + ThresholdText(f.Max) + " " + f.Unit + ".";
}

std::string CheckThresholds(const VerdictThresholds& t, ThresholdField* wrong) {
  const auto fault = [&](ThresholdField field, std::string message) {
    if (wrong) *wrong = field;
    return message;
  };
  // Range faults come first, in enum order, and then the order of the pairs; only the first fault
  // is returned.
  for (ThresholdField field : ThresholdFields) {
    std::string message = CheckThreshold(field, ThresholdValue(t, field));
    if (!message.empty()) return fault(field, std::move(message));
  }
  const auto order = [&](ThresholdField fail, ThresholdField weak) {
    return std::string("\"") + ThresholdCaption(fail) + "\" must not be above \"" +
           ThresholdCaption(weak) + "\".";
  };
  if (t.FailEmf > t.WeakEmf)
    return fault(ThresholdField::FailEmf, order(ThresholdField::FailEmf, ThresholdField::WeakEmf));
  if (t.FailMarginDb > t.WeakMarginDb)
    return fault(ThresholdField::FailMarginDb,
                 order(ThresholdField::FailMarginDb, ThresholdField::WeakMarginDb));
  return {};
}

// AtOrBelow(NotTested, Fail) is true, and AtOrBelow(Weak, Fail) is false.
bool AtOrBelow(Verdict v, Verdict limit) {
  // The enumeration runs from best to worst.
  return static_cast<int>(v) >= static_cast<int>(limit);
}

std::int32_t LevelMicrovolts(float volts) {
  // Keeps the step within 0..255 before it indexes MicrovoltTable.
  const int step = std::clamp(LevelToStep(volts), 0, 255);
  return MicrovoltTable[static_cast<std::size_t>(step)];
}

std::string FormatDb(double db) {
  // What rounds to zero is zero, whichever side it came from.
  return FormatFixed(std::round(db * 10) / 10 + 0.0, 1, 0, false);
}

std::string ReasonsText(const std::vector<std::string>& reasons) {
  std::string text;
  // A separator goes only between reasons; an empty list gives "".
  for (const std::string& r : reasons) text += (text.empty() ? "" : "; ") + r;
  return text;
}

ChannelNoise NoiseHeard(const std::array<std::array<std::uint32_t, 3>, 4>& levels,
                        const std::array<bool, 4>& sampled) {
  ChannelNoise noise;
  for (std::size_t c = 0; c < 4; ++c)
    if (sampled[c]) noise[c] = MicrovoltTable[std::min<std::size_t>(levels[c][2], 255)];
  return noise;
}

ChannelNoise MuteLevelsHeard(const std::array<std::uint8_t, 4>& steps, bool read) {
  ChannelNoise heard;
  // Unread levels leave every channel empty, and so does step 0 on its own channel.
  if (!read) return heard;
  for (std::size_t c = 0; c < 4; ++c)
    if (steps[c] != 0) heard[c] = MicrovoltTable[steps[c]];
  return heard;
}

UnitVerdict JudgeUnit(const ResultRow& row, const TestConditions& conditions,
                      const VerdictThresholds& t) {
  const ChannelNoise& noise = conditions.Noise;
  UnitVerdict v;
  const bool offline = row.UnitStatus == UnitOffline;
  // A row with no contacts of either kind, not off-line and with an ok result was never reached,
  // and it keeps NotTested.
  const bool reached =
      row.ContactCount > 0 || row.NoContactCount > 0 || offline || row.LastResultCode != ResultOk;
  if (!reached) {
    v.Reasons.push_back("not reached");
    return v;
  }
  std::vector<std::string> failing;
  std::vector<std::string> low;
  if (offline) failing.push_back("off-line");
  // Without a single contact the seat fails on its failing reasons alone; an off-line unit gets
  // only "off-line".
  if (row.ContactCount == 0) {
    if (row.AnsweredBy != 0 && row.LastResultCode == ResultWrongUnit)
      failing.push_back("another unit (" + std::to_string(row.AnsweredBy) + ") answered");
    else if (!offline)
      failing.push_back("no contact");
    v.Value = Verdict::Fail;
    v.Reasons = std::move(failing);
    return v;
  }
  const auto emfSeverity = [&](std::int32_t emf) {
    return emf < t.FailEmf ? Failing : emf < t.WeakEmf ? Low : Fine;
  };
  const auto note = [&](Severity s, std::string reason) {
    if (s == Failing) failing.push_back(std::move(reason));
    if (s == Low) low.push_back(std::move(reason));
  };

  // Missed contacts only make a seat weak: 2 missed and 8 made gives "missed 2 of 10 contacts".
  if (row.NoContactCount > 0)
    low.push_back("missed " + std::to_string(row.NoContactCount) + " of " +
                  std::to_string(row.ContactCount + row.NoContactCount) + " contacts");
  const VoltTriple* cu[] = {&row.CuAudio1, &row.CuAudio2, &row.CuAudio3, &row.CuData};
  std::string unheard;  // channels without a mute level to judge by
  for (std::size_t c = 0; c < 4; ++c) {
    const std::int32_t emf = LevelMicrovolts(cu[c]->Mean);
    std::string reason = std::string(VerdictChannelNames[c]) + ": " + EmfText(emf);
    Severity s = emfSeverity(emf);
    // A level below the table has no finite margin, so it gets none; the EMF limits still fail it.
    if (emf == 0) {
      reason += ", below the table";
    } else if (noise[c]) {
      // EMF 40 over noise 10 is 12.0 dB. With the default limits (6 and 12) that is Fine, because
      // it is not below 12.
      const double margin = RoundedMargin(emf, *noise[c]);
      v.MarginsDb[c] = margin;
      if (!v.WorstMarginDb || margin < *v.WorstMarginDb) {
        v.WorstMarginDb = margin;
        v.WorstChannel = static_cast<int>(c);
      }
      // The channel takes the worse of its EMF and margin severities.
      s = std::max(s, margin < t.FailMarginDb ? Failing : margin < t.WeakMarginDb ? Low : Fine);
      reason += ", margin " + FormatDb(margin) + " dB";
    }
    // A channel without a mute level is only listed at the end. An EMF below the mute level always
    // fails. Mute 20 with EMF 30 is 3.5 dB above it, below the default 6, so the channel is at
    // least Low.
    if (const std::optional<std::int32_t>& mute = conditions.MuteLevels[c]; !mute) {
      unheard += (unheard.empty() ? "" : ", ") + std::string(VerdictChannelNames[c]);
    } else if (emf < *mute) {
      s = Failing;
      reason += ", below the mute level " + EmfText(*mute);
    } else if (const double over = RoundedMargin(emf, *mute);
               emf > 0 && over < t.WeakMuteMarginDb) {
      s = std::max(s, Low);
      reason += ", " + FormatDb(over) + " dB above the mute level " + EmfText(*mute);
    }
    note(s, std::move(reason));
  }
  // The units' own levels and the battery are judged only when the firmware gave them.
  if (conditions.DuSupported) {
    const std::pair<const char*, const VoltTriple*> du[] = {{"DU audio", &row.DuAudio},
                                                            {"DU data", &row.DuData}};
    for (const auto& [name, level] : du) {
      const std::int32_t emf = LevelMicrovolts(level->Mean);
      note(emfSeverity(emf),
           std::string(name) + ": " + EmfText(emf) + (emf == 0 ? ", below the table" : ""));
    }
    // The comparison is in whole millivolts: 4.5996 V rounds to 4600 and is not below a 4.6 V
    // limit.
    const long millivolts = std::lround(static_cast<double>(row.Battery.Mean) * 1000);
    if (millivolts < std::lround(t.BatteryLow * 1000))
      low.push_back("battery " + FormatVolts(millivolts / 1000.0) + " V");
  }
  // Reasons run failing first, then low, and last the channels not judged by a mute level.
  v.Value = !failing.empty() ? Verdict::Fail : !low.empty() ? Verdict::Weak : Verdict::Pass;
  v.Reasons = std::move(failing);
  v.Reasons.insert(v.Reasons.end(), low.begin(), low.end());
  if (!unheard.empty()) v.Reasons.push_back("not judged by the mute level of " + unheard);
  return v;
}

void VerdictSummary::Add(Verdict v) {
  switch (v) {
    case Verdict::Pass:
      ++Pass;
      break;
    case Verdict::Weak:
      ++Weak;
      break;
    case Verdict::Fail:
      ++Fail;
      break;
    case Verdict::NotTested:
      ++NotTested;
      break;
  }
}

std::string VerdictSummary::Text() const {
  std::string text = "Pass " + std::to_string(Pass) + ", Weak " + std::to_string(Weak) + ", Fail " +
                     std::to_string(Fail);
  // The not-tested count is shown only when there is one.
  if (NotTested > 0) text += ", Not tested " + std::to_string(NotTested);
  return text;
}

RunVerdicts JudgeRows(const std::vector<ResultRow>& rows, const TestConditions& conditions,
                      const VerdictThresholds& thresholds) {
  // One verdict per row, in the rows' order, each added to the summary as it is made.
  RunVerdicts run;
  run.Units.reserve(rows.size());
  for (const ResultRow& row : rows) {
    run.Units.push_back(JudgeUnit(row, conditions, thresholds));
    run.Summary.Add(run.Units.back().Value);
  }
  return run;
}

Rgb VerdictFill(Verdict verdict) {
  switch (verdict) {
    case Verdict::Pass:
      return {0x2e, 0x7d, 0x32};
    case Verdict::Weak:
      return {0xff, 0xb3, 0x00};
    case Verdict::Fail:
      return {0xc6, 0x28, 0x28};
    case Verdict::NotTested:
      break;
  }
  // NotTested, and any value the switch does not return for, gets the grey untested fill.
  return RoomUntestedFill;
}

}  // namespace vl
