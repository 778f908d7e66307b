// The test table with 5,000 seats: building the test list (a walk that reads), writing every
// row's results at the end of a test (one walk, one commit) and importing 5,000 seats into an
// empty list. Targets: 50 ms, 500 ms and 2 s.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "TempFolder.h"
#include "TestTable.h"

namespace {

namespace fs = std::filesystem;
using T = vl::TestTable;

constexpr int kSeats = 5000;

// A table of its own in a temporary folder, removed afterwards.
class BenchTable {
  vl::test::TempFolder folder_;  // before the table, so the table closes first

 public:
  BenchTable() {
    const fs::path file = folder_.Path() / "DelegateUnitContactTest2.DB";
    fs::copy_file(VL_TABLE_TEMPLATE, file);
    if (!table.Open(file, true)) throw std::runtime_error(table.ErrorText());
  }

  // Seats 1..kSeats, each with a unit, in one walk.
  bool Import() {
    vl::TableWalk walk(table);
    for (int seat = 1; seat <= kSeats; ++seat)
      if (!table.Insert() || !table.SetInteger(T::SeatNumber, seat) ||
          !table.SetInteger(T::DelegateUnitID, 100000 + seat) || !table.Post())
        return false;
    return walk.Finish();
  }

  T table;
};

void WalkTable(benchmark::State& state) {
  BenchTable bench;
  if (!bench.Import()) return state.SkipWithError(bench.table.ErrorText().c_str());
  T& table = bench.table;
  for (auto _ : state) {
    vl::TableWalk walk(table);
    long taken = 0;
    for (table.First(); !table.Eof(); table.Next())
      if (table.AsText(T::TestThisUnit) == "Yes" && table.AsInteger(T::DelegateUnitID) != 0)
        taken += table.AsInteger(T::SeatNumber);
    benchmark::DoNotOptimize(taken);
  }
}
BENCHMARK(WalkTable)->Unit(benchmark::kMillisecond);

void WriteResults(benchmark::State& state) {
  BenchTable bench;
  if (!bench.Import()) return state.SkipWithError(bench.table.ErrorText().c_str());
  T& table = bench.table;
  int pass = 0;
  for (auto _ : state) {
    // Values change every pass, so every row is really written.
    const std::string level = std::to_string(++pass % 100) + ".125";
    vl::TableWalk walk(table);
    for (table.First(); !table.Eof(); table.Next()) {
      table.Edit();
      table.SetText(T::Status, pass % 2 ? "On-line" : "Off-line");
      for (int f = T::CUACOneMinLevel; f <= T::DUBatteryMeanLevel; ++f)
        table.SetText(static_cast<T::Field>(f), level);
      table.SetInteger(T::ContactCounter, pass);
      table.SetInteger(T::NoContactCounter, pass / 2);
      table.SetBoolean(T::PrintThis, true);
    }
    if (!walk.Finish()) return state.SkipWithError(table.ErrorText().c_str());
  }
}
BENCHMARK(WriteResults)->Unit(benchmark::kMillisecond);

void ImportIntoAnEmptyList(benchmark::State& state) {
  BenchTable bench;
  for (auto _ : state) {
    state.PauseTiming();
    if (!bench.table.Empty()) return state.SkipWithError(bench.table.ErrorText().c_str());
    state.ResumeTiming();
    if (!bench.Import()) return state.SkipWithError(bench.table.ErrorText().c_str());
  }
}
BENCHMARK(ImportIntoAnEmptyList)->Unit(benchmark::kMillisecond);

}  // namespace
