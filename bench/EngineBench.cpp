// One unit measurement against the simulated CU paced at 9600 baud, next to the floor its fixed
// waits and its bytes on the wire impose; and the CPU use of the idle engine.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "MeasurementEngine.h"

namespace {

constexpr std::uint32_t Unit = 4242;

struct Client : vl::EngineClient {
  void TestTimeTick() override {}
  void AddRegisteredUnit() override {}
  void HandleCuLevelResult() override {}
  void ShowMeasuredChannel() override {}
  void HandleUnitResult() override { done = true; }
  bool done = false;
};

vl::sim::CuConfig Site() {
  vl::sim::CuConfig c;
  vl::sim::UnitConfig u;
  u.Address = Unit;
  u.CuLevels = {90, 91, 92, 93};
  u.ReportDelay = 0;  // the floor has no room for the unit's own reaction time
  c.Units.push_back(u);
  return c;
}

struct Rig : SimLink {
  explicit Rig(vl::sim::Pacing pacing) : SimLink(Site(), pacing) {
    contact = true;
    loop.SetTimer(100, [this] { engine.AddTick(); });
    engine.Start();
  }
  ~Rig() {
    engine.Terminate();
    loop.ServeUntil([this] { return engine.Finished(); });
    engine.Join();
  }

  vl::EventLoop loop;
  Client client;
  std::atomic<bool> contact{false};
  vl::MeasEngine engine{link, loop, client, contact};
};

void BM_UnitMeasurementPaced(benchmark::State& state) {
  Rig rig(vl::sim::Pacing::Baud9600);
  double floorMs = 0;
  for (auto _ : state) {
    rig.server.Cu().ClearLog();
    rig.client.done = false;
    rig.engine.StartUnitMeasurement(Unit);
    rig.loop.ServeUntil([&] { return rig.client.done; });
    if (rig.engine.UnitResult().ResultCode != vl::ResultOk) state.SkipWithError("unit failed");
    std::size_t bytes = 0;
    for (const auto& e : rig.server.Cu().Log()) bytes += e.Payload.size() + 6;
    floorMs = 4 * (vl::MeasEngine::SettleTime + 9 * vl::MeasEngine::SampleGap) +
              static_cast<double>(bytes) * 10 * 1000 / 9600;
  }
  state.counters["floor_ms"] = floorMs;
}
BENCHMARK(BM_UnitMeasurementPaced)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Process CPU per second of wall time with the engine, the link worker and the simulator idle
// and the 100 ms tick running.
void BM_IdleEngineCpu(benchmark::State& state) {
  Rig rig(vl::sim::Pacing::Off);
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    const vl::Tick start = vl::Clock::System().Now();
    rig.loop.ServeUntil([&] { return vl::TicksSince(start, vl::Clock::System().Now()) >= 3000; });
    state.counters["cpu_percent"] = (ProcessCpuSeconds() - before) / 3.0 * 100.0;
  }
}
BENCHMARK(BM_IdleEngineCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
