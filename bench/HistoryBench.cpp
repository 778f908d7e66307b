// The history archive with 1,000 tests of 100 units each: listing them, loading one, loading and
// comparing two; and archiving one test of 5,000 units. Targets: 50 ms, 50 ms, 100 ms, 500 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "HistoryCompare.h"
#include "HistoryFixture.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTests = 1000;
constexpr int kUnits = 100;
constexpr int kPasses = 20;

// An archive of its own, filled once for the reading benchmarks.
class BenchHistory {
  vl::test::TempFolder folder_;  // before the archive, so the archive closes first

 public:
  // Opens the archive file inside the temporary folder and throws its error text if that fails, so
  // no benchmark runs against an unopened archive.
  BenchHistory() {
    if (!history.Open(folder_.Path() / std::string(vl::TestHistoryFile)))
      throw std::runtime_error(history.ErrorText());
  }
  void Fill() {
    // Archives tests built with seeds 1 to kTests and throws on the first non-empty error string,
    // so a partly filled archive never reaches a benchmark.
    for (int t = 1; t <= kTests; ++t) {
      const std::string error =
          history.Archive(vl::test::MadeTest(kUnits, kPasses, static_cast<std::uint32_t>(t)));
      if (!error.empty()) throw std::runtime_error(error);
    }
  }
  vl::TestHistory history;
};

// Function-local statics give one archive per process, shared by the three reading benchmarks; the
// comma expression runs Fill only on the first call, so later benchmarks reuse the 1,000 tests
// already archived.
BenchHistory& Filled() {
  static BenchHistory bench;
  static const bool filled = (bench.Fill(), true);
  (void)filled;
  return bench;
}

void ListTests(benchmark::State& state) {
  vl::TestHistory& history = Filled().history;
  for (auto _ : state) {
    const auto list = history.List();
    // The size check against kTests makes the listing fail if the archive holds anything besides
    // the filled tests.
    if (!list || list->size() != kTests) return state.SkipWithError("list");
    benchmark::DoNotOptimize(list->front().Id);
  }
}
BENCHMARK(ListTests)->Unit(benchmark::kMillisecond);

void ShowTest(benchmark::State& state) {
  vl::TestHistory& history = Filled().history;
  for (auto _ : state) {
    // kTests / 2 is 500, a test from the middle of the archive.
    const auto test = history.Load(kTests / 2);
    if (!test || test->Units.size() != kUnits) return state.SkipWithError("load");
    benchmark::DoNotOptimize(test->Units.back().Row.Battery.Mean);
  }
}
BENCHMARK(ShowTest)->Unit(benchmark::kMillisecond);

void CompareTwoTests(benchmark::State& state) {
  vl::TestHistory& history = Filled().history;
  for (auto _ : state) {
    const auto a = history.Load(10);
    // Loads tests 10 and 990, two far apart in the archive.
    const auto b = history.Load(kTests - 10);
    if (!a || !b) return state.SkipWithError("load");
    const auto seats = vl::CompareTests(*a, *b);
    benchmark::DoNotOptimize(seats.back().Change[0]);
  }
}
BENCHMARK(CompareTwoTests)->Unit(benchmark::kMillisecond);

void ArchiveLargeTest(benchmark::State& state) {
  // A fresh archive of its own, so the 5,000-unit test is archived apart from the filled one, once
  // per iteration.
  BenchHistory bench;
  const vl::ArchivedTest test = vl::test::MadeTest(5000, kPasses);
  for (auto _ : state) {
    const std::string error = bench.history.Archive(test);
    if (!error.empty()) return state.SkipWithError(error.c_str());
  }
}
BENCHMARK(ArchiveLargeTest)->Unit(benchmark::kMillisecond);

}  // namespace
