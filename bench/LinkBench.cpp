// One request's round trip against the simulated CU, with and without 9600-baud pacing, and
// the worker's CPU use while idle with the port open.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

namespace {

// ReadReceiverLevels: a 7-byte request and a 14-byte reply, 21.9 ms on the wire at 9600 baud.
void BM_ReadReceiverLevels(benchmark::State& state) {
  SimLink b({}, state.range(0) ? vl::sim::Pacing::Baud9600 : vl::sim::Pacing::Off);
  std::array<std::uint8_t, 4> levels{};
  for (auto _ : state)
    if (b.link.ReadReceiverLevels(levels) != vl::ResultOk) state.SkipWithError("request failed");
  state.counters["wire_ms"] = (7 + 14) * 10 * 1000.0 / 9600;
}
BENCHMARK(BM_ReadReceiverLevels)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// CPU time the process spends per second of wall time while the worker idles with the port
// open (the simulator's thread idles too and is counted with it).
void BM_IdleWorkerCpu(benchmark::State& state) {
  SimLink b({}, vl::sim::Pacing::Off);
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    vl::Clock::System().Sleep(2000);
    state.counters["cpu_percent"] = (ProcessCpuSeconds() - before) / 2.0 * 100.0;
  }
}
BENCHMARK(BM_IdleWorkerCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
