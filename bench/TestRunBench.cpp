// A one-pass signal level test over ten units against the simulated CU paced at 9600 baud, next
// to the floor of ten unit measurements: their fixed waits plus every frame's wire time.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "MeasurementEngine.h"
#include "TestRun.h"

namespace {

struct QuietView : vl::TestRunView {
  int ShowMessage(const std::string&, int, int, int) override { return vl::IdOk; }
  void ShowVersions(const std::string&, const std::string&, const std::optional<std::string>&,
                    const std::optional<std::string>&) override {}
  void ShowNoiseLevel(int, const std::string&) override {}
  void ShowMuteLevel(int, const std::string&, const std::string&) override {}
  void RestoreMuteEdit(int) override {}
  void ShowStatus(int, const std::string&) override {}
  void RowsChanged() override {}
  void CuLevelsChanged() override {}
  void ControlsChanged() override {}
  void HideDetails() override {}
  void SetDuDetailsRow(int) override {}
};

struct TenUnits : vl::TestRunTable {
  std::vector<Listed> Rows() override {
    std::vector<Listed> rows;
    for (std::int32_t seat = 1; seat <= 10; ++seat) rows.push_back({seat, 2000 + seat, "Yes"});
    return rows;
  }
  std::string WriteResults(const std::function<bool(std::int32_t, vl::TableResults&)>&) override {
    return {};
  }
  std::string CheckRoomForResults() override { return {}; }
};

struct Forward : vl::EngineClient {
  vl::TestRun* Run = nullptr;
  void TestTimeTick() override { Run->TestTimeTick(); }
  void AddRegisteredUnit() override {}
  void HandleCuLevelResult() override { Run->HandleCuLevelResult(); }
  void ShowMeasuredChannel() override {}
  void HandleUnitResult() override { Run->HandleUnitResult(); }
};

void BM_OnePassOverTenUnitsPaced(benchmark::State& state) {
  vl::sim::CuConfig site;
  for (std::uint32_t unit = 2001; unit <= 2010; ++unit) {
    vl::sim::UnitConfig u;
    u.Address = unit;
    u.CuLevels = {150, 151, 152, 153};
    u.ReportDelay = 0;  // the floor has no room for the unit's own reaction time
    site.Units.push_back(u);
  }
  vl::sim::SimServer server(site, vl::Clock::System(), vl::sim::Pacing::Baud9600);
  std::string error;
  if (!server.Start(&error)) throw std::runtime_error(error);
  vl::sercomm link;
  link.Start();
  vl::EventLoop loop;
  Forward client;
  vl::CuContactState contact;
  vl::MeasEngine engine(link, loop, client, contact.CuContactEstablished);
  QuietView view;
  TenUnits table;
  vl::TestParameters parameters;
  // One pass: longer than the CU phase, and looked at only when the pass ends.
  parameters.MaxTestTime = 5;
  parameters.Port.ComPortDevice = server.DevicePath();
  vl::TestRun run(link, engine, contact, view, parameters);
  client.Run = &run;
  run.SetTable(&table);
  loop.SetTimer(100, [&] { engine.AddTick(); });
  engine.Start();
  double floorMs = 0;
  for (auto _ : state) {
    run.BuildTestList();
    server.Cu().ClearLog();
    const auto start = std::chrono::steady_clock::now();
    // The contact check and the CU phase first, then the pass; the floor counts the ten unit
    // measurements' waits and every frame's wire time.
    run.StartSignalLevelTestButtonClick();
    if (run.RunState() != vl::TestRunning) state.SkipWithError("no contact");
    loop.ServeUntil([&] { return run.RunState() != vl::TestRunning; });
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::size_t bytes = 0;
    for (const auto& e : server.Cu().Log()) bytes += e.Payload.size() + 6;
    floorMs = 10 * 4 * (vl::MeasEngine::SettleTime + 9 * vl::MeasEngine::SampleGap) +
              static_cast<double>(bytes) * 10 * 1000 / 9600;
    vl::TakeCuOffline(link, contact.CuContactEstablished);
  }
  state.counters["floor_ms"] = floorMs;
  engine.Terminate();
  loop.ServeUntil([&] { return engine.Finished(); });
  engine.Join();
}
BENCHMARK(BM_OnePassOverTenUnitsPaced)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
