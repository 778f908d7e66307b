#include "Certificate.h"

#include <algorithm>
#include <map>
#include <memory>

#include "LevelFormat.h"

namespace vl {

namespace {

// A test of the archive with its units found by seat.
struct LoadedTest {
  ArchivedTest Test;
  TestConditions Conditions;  // as the test was judged: noise, mute levels, firmware
  std::map<std::int32_t, const ArchivedUnit*> BySeat;
};

// The archive's tests on one CU, newest first, each read when it is first needed.
class TestsNewestFirst {
 public:
  TestsNewestFirst(TestHistory& history, std::vector<ArchivedTestSummary> tests)
      : history_(history), summaries_(std::move(tests)), loaded_(summaries_.size()) {}

  std::size_t Count() const { return summaries_.size(); }
  const ArchivedTestSummary& Summary(std::size_t index) const { return summaries_[index]; }
  // Null, with Error(), when the test could not be read.
  const LoadedTest* At(std::size_t index) {
    if (loaded_[index]) return loaded_[index].get();
    auto test = history_.Load(summaries_[index].Id);
    if (!test) {
      error_ = history_.ErrorText();
      return nullptr;
    }
    auto& l = loaded_[index] = std::make_unique<LoadedTest>(LoadedTest{std::move(*test), {}, {}});
    l->Conditions = ConditionsOf(l->Test);
    for (const ArchivedUnit& u : l->Test.Units) l->BySeat.emplace(u.Row.SeatNumber, &u);
    return l.get();
  }
  const std::string& Error() const { return error_; }
  // Forgets the tests older than the first `count`.
  void KeepFirst(std::size_t count) {
    summaries_.resize(count);
    loaded_.resize(count);
  }

 private:
  TestHistory& history_;
  std::vector<ArchivedTestSummary> summaries_;
  std::vector<std::unique_ptr<LoadedTest>> loaded_;
  std::string error_;
};

// A seat's newest measured result.
struct SeatResult {
  const LoadedTest* Test = nullptr;
  const ArchivedUnit* Unit = nullptr;
  UnitVerdict Verdict;
  std::size_t Index = 0;  // of its test, newest first
};

// The newest result of `seat` other than Not tested; nothing when there is none, or when a
// test could not be read (`tests.Error()` then says why).
std::optional<SeatResult> NewestResult(TestsNewestFirst& tests, std::int32_t seat,
                                       const VerdictThresholds& thresholds) {
  for (std::size_t i = 0; i < tests.Count(); ++i) {
    const LoadedTest* t = tests.At(i);
    if (!t) return std::nullopt;
    const auto found = t->BySeat.find(seat);
    if (found == t->BySeat.end()) continue;
    UnitVerdict v = JudgeUnit(found->second->Row, t->Conditions, thresholds);
    if (v.Value != Verdict::NotTested) return SeatResult{t, found->second, std::move(v), i};
  }
  return std::nullopt;
}

std::string ExchangedText(std::int32_t previous) {
  return "unit exchanged (was " + std::to_string(previous) + ")";
}

// The line of one seat; the tests older than its result are read for a unit measured there
// before.
CertifiedSeat SeatLine(TestsNewestFirst& tests, const TestRunTable::Listed& listed,
                       const VerdictThresholds& thresholds) {
  CertifiedSeat line;
  line.SeatNumber = listed.SeatNumber;
  line.DelegateUnitID = listed.DelegateUnitID;
  const std::optional<SeatResult> r = NewestResult(tests, listed.SeatNumber, thresholds);
  if (!r) {
    line.Verdict.Reasons = {"not measured since the base test"};
    return line;
  }
  const std::int32_t measured = r->Unit->Row.DelegateUnitID;
  if (measured != listed.DelegateUnitID) {
    // Another unit is at the seat now: nothing is known of it.
    line.PreviousUnit = measured;
    line.Verdict.Reasons = {ExchangedText(measured)};
    return line;
  }
  line.Verdict = r->Verdict;
  const ArchivedTest& t = r->Test->Test;
  std::string battery = GridCellText(r->Unit->Row, 9, t.Settings.Raw, t.CuContactEstablished,
                                     t.DuMeasurementsSupported);
  battery.erase(0, battery.find_first_not_of(' '));
  line.Battery = battery;
  line.TestId = t.Id;
  line.TestEndedAt = t.EndedAt;
  for (std::size_t i = r->Index + 1; i < tests.Count() && !line.PreviousUnit; ++i) {
    const LoadedTest* older = tests.At(i);
    if (!older) break;
    const auto found = older->BySeat.find(listed.SeatNumber);
    if (found != older->BySeat.end() && found->second->Row.DelegateUnitID != measured)
      line.PreviousUnit = found->second->Row.DelegateUnitID;
  }
  if (line.PreviousUnit) line.Verdict.Reasons.push_back(ExchangedText(*line.PreviousUnit));
  return line;
}

// The archive's tests on `serial`'s CU, newest first.
std::vector<ArchivedTestSummary> OnCu(const std::vector<ArchivedTestSummary>& tests,
                                      std::uint32_t serial) {
  std::vector<ArchivedTestSummary> on;
  std::ranges::copy_if(tests, std::back_inserter(on), [serial](const ArchivedTestSummary& t) {
    return t.CuSerialNumber == serial;
  });
  return on;
}

// A test of all units, or one whose seats include every seat on the list now.
bool CoversTheList(const LoadedTest& t, const std::vector<TestRunTable::Listed>& list) {
  if (t.Test.Settings.TestWhat == 2) return false;  // the CU only
  return t.Test.Settings.TestWhat == 0 ||
         std::ranges::all_of(
             list, [&](const TestRunTable::Listed& s) { return t.BySeat.contains(s.SeatNumber); });
}

}  // namespace

std::optional<Certificate> MakeCertificate(TestHistory& history,
                                           const std::vector<TestRunTable::Listed>& list,
                                           const VerdictThresholds& thresholds,
                                           std::optional<std::int64_t> base, std::string& error) {
  const auto all = history.List();
  if (!all) {
    error = history.ErrorText();
    return std::nullopt;
  }
  if (all->empty()) {
    error = "There are no tests in the test history.";
    return std::nullopt;
  }
  auto named = all->begin();
  if (base) {
    named = std::ranges::find(*all, *base, &ArchivedTestSummary::Id);
    if (named == all->end()) {
      error = "There is no test " + std::to_string(*base) + " in the test history.";
      return std::nullopt;
    }
  }
  // The tests from the base on (all of them while it is not yet found) on its CU.
  TestsNewestFirst tests(
      history, OnCu({all->begin(), base ? std::next(named) : all->end()}, named->CuSerialNumber));
  if (!base) {
    for (std::size_t i = 0; i < tests.Count(); ++i) {
      const LoadedTest* t = tests.At(i);
      if (!t) break;
      if (CoversTheList(*t, list)) {
        tests.KeepFirst(i + 1);
        break;
      }
    }
  }
  Certificate c;
  c.Thresholds = thresholds;
  for (const TestRunTable::Listed& seat : list) {
    c.Seats.push_back(SeatLine(tests, seat, thresholds));
    c.Counts.Add(c.Seats.back().Verdict.Value);
  }
  // The base's CU is its own, so there is at least the base.
  const LoadedTest* newest = tests.At(0);
  if (!newest || !tests.Error().empty()) {
    error = tests.Error();
    return std::nullopt;
  }
  const ArchivedTestSummary& first = tests.Summary(tests.Count() - 1);
  c.BaseId = first.Id;
  c.From = first.StartedAt;
  c.To = newest->Test.EndedAt;
  c.Identity = newest->Test.Identity;
  c.Tests.push_back({first.Id, first.StartedAt, first.EndedAt});
  for (std::size_t i = tests.Count() - 1; i-- > 0;) {
    const ArchivedTestSummary& t = tests.Summary(i);
    if (std::ranges::any_of(c.Seats, [&](const CertifiedSeat& s) { return s.TestId == t.Id; }))
      c.Tests.push_back({t.Id, t.StartedAt, t.EndedAt});
  }
  return c;
}

std::optional<std::vector<Verdict>> LastVerdicts(TestHistory& history,
                                                 const std::vector<TestRunTable::Listed>& list,
                                                 const VerdictThresholds& thresholds,
                                                 std::string& error) {
  const auto all = history.List();
  if (!all) {
    error = history.ErrorText();
    return std::nullopt;
  }
  TestsNewestFirst tests(history, all->empty() ? *all : OnCu(*all, all->front().CuSerialNumber));
  std::vector<Verdict> verdicts;
  verdicts.reserve(list.size());
  for (const TestRunTable::Listed& seat : list) {
    const std::optional<SeatResult> r = NewestResult(tests, seat.SeatNumber, thresholds);
    verdicts.push_back(r && r->Unit->Row.DelegateUnitID == seat.DelegateUnitID
                           ? r->Verdict.Value
                           : Verdict::NotTested);
  }
  if (!tests.Error().empty()) {
    error = tests.Error();
    return std::nullopt;
  }
  return verdicts;
}

}  // namespace vl
