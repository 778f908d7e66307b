// "Add list..." without its window: a seating plan read from "Seating.DB" and imported into an
// empty test list, each seat looked up by key and saved, the whole import one walk. Target for
// 5,000 seats: 2 s. Reading the plan alone is measured too, and a plan four times as large
// shows how both grow with the plan.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "ParadoxReader.h"
#include "SeatingFixture.h"
#include "SeatingImport.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A plan of `seats` seats and a test table from the template, in a folder of their own.
class ImportSite {
  vl::test::TempFolder folder_;  // before the table, so the table closes first

 public:
  explicit ImportSite(int seats) {
    std::vector<vl::test::SeatingRow> plan;
    for (long seat = 1; seat <= seats; ++seat) plan.push_back({seat, 100000 + seat});
    vl::test::WriteSeatingTable(Folder() / "Seating.DB", plan);
    fs::copy_file(VL_TABLE_TEMPLATE, Folder() / "DelegateUnitContactTest2.DB");
    if (!table.Open(Folder() / "DelegateUnitContactTest2.DB", true))
      throw std::runtime_error(table.ErrorText());
  }

  const fs::path& Folder() const { return folder_.Path(); }

  vl::TestTable table;
};

void ImportSeatingPlan(benchmark::State& state) {
  const auto seats = static_cast<int>(state.range(0));
  ImportSite site(seats);
  std::size_t skipped = 0;
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    if (!site.table.Empty()) return state.SkipWithError(site.table.ErrorText().c_str());
    state.ResumeTiming();
    if (!vl::ImportSeatingList(
            site.table, site.Folder(), [](std::int32_t) { return true; }, skipped, error))
      return state.SkipWithError(error.c_str());
  }
  if (site.table.RowCount() != seats) state.SkipWithError("seats are missing after the import");
}
BENCHMARK(ImportSeatingPlan)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void ReadSeatingPlan(benchmark::State& state) {
  ImportSite site(static_cast<int>(state.range(0)));
  vl::ParadoxReader reader;
  for (auto _ : state)
    if (!reader.Open(site.Folder() / "Seating.DB"))
      return state.SkipWithError(reader.ErrorText().c_str());
  if (reader.RowCount() != static_cast<std::size_t>(state.range(0)))
    state.SkipWithError("rows are missing");
}
BENCHMARK(ReadSeatingPlan)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
