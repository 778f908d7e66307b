// The report of a test of 5,000 units, from the filtered table to the finished file, in each
// format. Target: under 2 s each. Memory: how far an export raises the process's peak above
// what it held before, and what it holds after the export beyond that.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QGuiApplication>

#include "ProcessMemory.h"
#include "QRSignalLevelTest.h"
#include "ReportFile.h"
#include "ReportFixture.h"

namespace {

constexpr int kUnits = 5000;

vl::test::ReportTable& Table() {
  static vl::test::ReportTable table;
  if (table.Table.RowCount() == 0) table.AddUnits(kUnits);
  return table;
}

void Report(benchmark::State& state, vl::ReportFormat format, const char* name) {
  vl::test::ReportTable& t = Table();
  const QString file = QString::fromStdString((t.Folder / name).string());
  WithMemory(state, [&] {
    const QString error = vl::ExportReport(&t.Table, vl::test::SampleState(kUnits), format, file);
    if (!error.isEmpty()) state.SkipWithError(error.toStdString().c_str());
  });
  state.counters["bytes"] = static_cast<double>(QFileInfo(file).size());
}

// The part every format shares: the report's model read from the table.
void ReportModel(benchmark::State& state) {
  vl::test::ReportTable& t = Table();
  WithMemory(state, [&] {
    const vl::PrintedRowsScope rows(&t.Table);
    const vl::TSignalLevelTestQuickReport report(vl::test::SampleState(kUnits), rows.Table());
    benchmark::DoNotOptimize(report.DetailCount());
  });
}

BENCHMARK(ReportModel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Report, Pdf, vl::ReportFormat::Pdf, "report.pdf")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Report, Rtf, vl::ReportFormat::Rtf, "report.rtf")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Report, Xls, vl::ReportFormat::Xls, "report.xls")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
