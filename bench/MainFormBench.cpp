// The main window under load on the offscreen platform, against the simulated CU:
// - the result grid's repaint with 1,000 rows of results, at the design size and on a full-HD
//   screen, alone and after a refresh of every row (what each stored result asks for);
// - the longest stall of the user interface thread while a test over four units runs, measured
//   as the largest gap between the firings of a 10 ms timer, less the time the thread spends in
//   the link requests that the test makes on it by design (the acknowledge and mode requests
//   before each unit), and the thread's own CPU time in its busiest gap. The contact check
//   inside Start is outside the measured span.
// - the memory a print to a PDF file, an RTF and an Excel export of a 5,000-unit test add to the
//   window program at their peak, and what it still holds after each.
// VL_SHOTS_DIR=DIR also writes pictures of the window during and after the stall test's test.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <array>
#include <ctime>

#include "Dialogs.h"
#include "ProcessMemory.h"
#include "ResultGridModel.h"
#include "SteadySite.h"
#include "WindowFixture.h"

namespace {

using vl::Tick;

constexpr Tick LinkWorkerPass = 10;  // ms between the link worker's looks for a request

// CPU time the calling thread has used, in milliseconds.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Seats 1..count, with units from 5001 on.
std::vector<std::pair<int, int>> Seats(int count) {
  std::vector<std::pair<int, int>> seats;
  for (int seat = 1; seat <= count; ++seat) seats.emplace_back(seat, 5000 + seat);
  return seats;
}

// Runs a test until its first unit is being measured, then stops it: every row is written and
// shows numbers (a CU in contact) after one unit measurement instead of one per row.
bool RunOneUnit(vl::TMainForm& w) {
  w.findChild<QLineEdit*>("TestTimeEdit")->setText("0");
  w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
  if (!QTest::qWaitFor([&] { return w.Run().MeasuredRow().has_value(); }, 60000)) return false;
  w.findChild<QPushButton*>("StopSignalLevelTestButton")->click();
  return QTest::qWaitFor([&] { return w.CurrentRunState() == vl::TestDone; }, 60000);
}

// One unit measured, then stopped, so every row shows numbers without a unit measurement each.
void BM_ResultGridRepaint(benchmark::State& state) {
  const bool refresh = state.range(0) != 0;
  const QSize size(state.range(1), state.range(2));
  vl::sim::SimServer server(vl::test::SteadySite({}), vl::Clock::System());
  const std::string error = vl::test::UseSimulator(server);
  if (!error.empty() || vl::test::MakeTestTable(VL_TABLE_TEMPLATE, Seats(1000)).empty()) {
    state.SkipWithError("no simulator or no test table");
    return;
  }
  vl::test::RunWindow({}, [&](vl::TMainForm& w) {
    auto* grid = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
    auto* model = static_cast<vl::ResultGridModel*>(grid->model());
    w.resize(size);
    if (!RunOneUnit(w) || model->rowCount() != 1000) {
      state.SkipWithError("the test did not end with 1,000 rows");
    } else {
      QTest::qWait(100);  // laid out at the new size
      for (auto _ : state) {
        if (refresh) model->Refresh();
        grid->viewport()->repaint();
      }
      state.counters["visible_rows"] = grid->rowAt(grid->viewport()->height() - 1) + 1;
    }
    vl::test::CloseSoon(w);
  });
}
BENCHMARK(BM_ResultGridRepaint)
    ->ArgNames({"refresh", "width", "height"})
    ->Args({0, 777, 538})
    ->Args({1, 777, 538})
    ->Args({0, 1920, 1080})
    ->Args({1, 1920, 1080})
    ->Unit(benchmark::kMicrosecond);

// When the test's own link requests held the user interface thread, from the simulator's log:
// before each unit an acknowledge and a mode request, from the caller's wait for the link
// worker's next pass (at most 10 ms) before the first frame to the second reply being read.
// (The engine's own mode requests follow a level reading instead.)
std::vector<std::pair<Tick, Tick>> UiLinkRequests(const std::vector<vl::sim::LogEntry>& log) {
  using vl::sim::Traffic;
  const auto bytes = [](const vl::sim::LogEntry& e) { return e.Payload.size() + 6; };
  std::vector<std::pair<Tick, Tick>> spans;
  for (std::size_t i = 0; i + 3 < log.size(); ++i) {
    const auto& ack = log[i];
    const auto& mode = log[i + 2];
    if (ack.Kind != Traffic::Request || ack.Payload[0] != 0x09 ||
        log[i + 1].Kind != Traffic::Reply || mode.Kind != Traffic::Request ||
        mode.Payload[0] != 0x01 || log[i + 3].Kind != Traffic::Reply)
      continue;
    // One tick either side for the log's millisecond resolution.
    spans.emplace_back(ack.At - vl::sim::WireTime(bytes(ack)) - LinkWorkerPass - 1,
                       mode.At + vl::sim::WireTime(bytes(mode) + bytes(log[i + 3])) + 1);
  }
  return spans;
}

void BM_UiStallDuringTest(benchmark::State& state) {
  std::vector<vl::sim::UnitConfig> units;
  for (const auto& [seat, unit] : Seats(4))
    units.push_back(vl::test::SteadyUnit(static_cast<std::uint32_t>(unit), 150));
  vl::sim::SimServer server(vl::test::SteadySite(units), vl::Clock::System(),
                            vl::sim::Pacing::Baud9600);
  const std::string error = vl::test::UseSimulator(server);
  if (!error.empty() || vl::test::MakeTestTable(VL_TABLE_TEMPLATE, Seats(4)).empty()) {
    state.SkipWithError("no simulator or no test table");
    return;
  }
  const QString shots = qEnvironmentVariable("VL_SHOTS_DIR");
  const vl::Clock& clock = vl::Clock::System();
  vl::test::RunWindow({}, [&](vl::TMainForm& w) {
    auto* grid = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
    for (auto _ : state) {
      // Gaps between firings, as (start, end) ticks.
      std::vector<std::pair<Tick, Tick>> gaps;
      Tick last = 0;
      // The user interface thread's CPU time within the busiest gap: a stall by its own work,
      // whatever the link did meanwhile.
      double lastCpu = 0;
      double busiest = 0;
      QTimer probe;
      probe.setTimerType(Qt::PreciseTimer);
      bool shotTaken = shots.isEmpty();
      QObject::connect(&probe, &QTimer::timeout, [&] {
        gaps.emplace_back(last, clock.Now());
        last = gaps.back().second;
        busiest = std::max(busiest, ThreadCpuMs() - lastCpu);
        lastCpu = ThreadCpuMs();
        // A picture once the second unit has results and a channel is being measured; its own
        // time is no stall.
        if (!shotTaken && grid->model()->index(1, 10).data().toString() == "1" &&
            !w.statusBar()->findChildren<QLabel*>()[4]->text().isEmpty()) {
          shotTaken = w.grab().save(shots + "/main-during-test.png");
          last = clock.Now();
          lastCpu = ThreadCpuMs();
        }
      });
      w.findChild<QLineEdit*>("TestTimeEdit")->setText("0:01");  // one pass
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      server.Cu().ClearLog();
      last = clock.Now();
      lastCpu = ThreadCpuMs();
      probe.start(10);
      const bool ended =
          QTest::qWaitFor([&] { return w.CurrentRunState() == vl::TestDone; }, 300000);
      QTest::qWait(200);  // the last results drawn
      probe.stop();
      if (!ended) {
        state.SkipWithError("the test did not end");
        break;
      }
      const auto requests = UiLinkRequests(server.Cu().Log());
      // Milliseconds from the first firing's start, so that a wrap of the tick count does no harm.
      const Tick base = gaps.empty() ? 0 : gaps.front().first;
      const auto at = [base](Tick t) { return static_cast<std::int32_t>(t - base); };
      std::int32_t longest = 0;
      std::int32_t longestRaw = 0;
      for (const auto& [from, to] : gaps) {
        std::int32_t inRequests = 0;
        for (const auto& [begin, end] : requests)
          inRequests += std::max(0, std::min(at(to), at(end)) - std::max(at(from), at(begin)));
        const std::int32_t gap = at(to) - at(from);
        longestRaw = std::max(longestRaw, gap);
        longest = std::max(longest, gap - std::min(inRequests, gap));
      }
      state.counters["longest_stall_ms"] = longest;
      state.counters["longest_gap_raw_ms"] = longestRaw;
      state.counters["busiest_gap_cpu_ms"] = busiest;
      state.counters["unit_starts"] = static_cast<double>(requests.size());
      state.counters["firings"] = static_cast<double>(gaps.size());
      if (!shots.isEmpty()) w.grab().save(shots + "/main-after-test.png");
      w.findChild<QPushButton*>("ResetResultButton")->click();
    }
    vl::test::CloseSoon(w);
  });
}
BENCHMARK(BM_UiStallDuringTest)->Unit(benchmark::kSecond)->Iterations(1);

// The print to a file and the two exports as the window's buttons start them, after a test of
// 5,000 seats (stopped at its first unit, so every row has results to print).
void BM_ReportMemory(benchmark::State& state) {
  constexpr int Seats5000 = 5000;
  const std::array<const char*, 3> files = {"printed.pdf", "exported.rtf", "exported.xls"};
  const auto kind = static_cast<std::size_t>(state.range(0));
  vl::sim::SimServer server(vl::test::SteadySite({}), vl::Clock::System());
  const std::string error = vl::test::UseSimulator(server);
  const std::filesystem::path table = vl::test::MakeTestTable(VL_TABLE_TEMPLATE, Seats(Seats5000));
  if (!error.empty() || table.empty()) {
    state.SkipWithError("no simulator or no test table");
    return;
  }
  const QString file = QString::fromStdString((table.parent_path() / files[kind]).string());
  vl::SetChoiceScript([&](const vl::ChoiceRequest&) { return vl::DialogChoice{true, file}; });
  vl::test::RunWindow({}, [&](vl::TMainForm& w) {
    auto* grid = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
    if (!RunOneUnit(w) || grid->model()->rowCount() != Seats5000) {
      state.SkipWithError("the test did not end with 5,000 rows");
    } else {
      QTest::qWait(200);  // the grid drawn
      WithMemory(state, [&] {
        if (kind == 0) w.findChild<QPushButton*>("PrintButton")->click();
        if (kind == 1) w.findChild<QAction*>("ExportSignalTestAsRTFPopUpMenu")->trigger();
        if (kind == 2) w.findChild<QAction*>("ExportSignalTestAsExcelPopUpMenu")->trigger();
      });
      state.counters["bytes"] = static_cast<double>(QFileInfo(file).size());
    }
    vl::test::CloseSoon(w);
  });
  vl::SetChoiceScript({});
}
BENCHMARK(BM_ReportMemory)
    ->ArgName("pdf_rtf_xls")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return vl::test::InSandbox(argc, argv, [&] {
    // Every question (Clear, the firmware hint) is answered as a person at ease would.
    vl::SetDialogScript([](const vl::DialogRequest&) { return int(vl::IdYes); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  });
}
