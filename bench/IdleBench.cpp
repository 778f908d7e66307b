// Wake-ups and CPU of every thread while the program has nothing to do, over a fixed span
// (10 s, or --seconds N):
// - the window program, offscreen against the in-process simulated CU: idle with the port
//   closed, then holding the CU after a test of the CU's own levels (test time 0);
// - the CLI's arrangement (link worker, engine, event loop with the 100 ms tick) measuring one
//   unit after another at 9600 baud, as `vlinstall-cli measure` does: mostly settle and reading
//   waits; the same summed over the settle waits alone;
// - with --pid PID, the threads of another running process, such as the installed programs.
// The simulated CU's thread is listed but not counted. Figures go to the standard output.
#include <unistd.h>

#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <iostream>
#include <thread>

#include "Dialogs.h"
#include "MeasurementEngine.h"
#include "SteadySite.h"
#include "ThreadLoad.h"
#include "WindowFixture.h"

namespace {

using bench::SampleThreads;
using Threads = std::map<pid_t, bench::ThreadCounters>;

constexpr std::uint32_t Unit = 5001;

// The threads this program started since `before`, in the order they were started: a new
// thread inherits its creator's name, which the library's own threads then replace with theirs.
std::vector<pid_t> NewThreads(const Threads& before) {
  const Threads now = SampleThreads();
  const std::string ours = now.at(static_cast<pid_t>(gettid())).Name;
  std::vector<pid_t> started;
  for (const auto& [tid, t] : now)
    if (!before.contains(tid) && t.Name == ours) started.push_back(tid);
  return started;
}

// Names the threads started since `before`, the first one first.
void NameNewThreads(const Threads& before, std::initializer_list<const char*> names) {
  const std::vector<pid_t> started = NewThreads(before);
  auto tid = started.begin();
  for (const char* name : names)
    if (tid != started.end()) bench::NameThread(*tid++, name);
}

// Lets `serve` run for `seconds` after a second to settle, and prints what every thread did.
template <class Serve>
void Measure(const std::string& title, double seconds, const std::set<pid_t>& notCounted,
             Serve serve) {
  serve(1.0);
  const Threads before = SampleThreads();
  const auto start = std::chrono::steady_clock::now();
  serve(seconds);
  const Threads after = SampleThreads();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  bench::PrintLoad(std::cout, title, before, after, spent.count(), notCounted);
}

// The window program's message loop, untouched, for `seconds`.
void RunEvents(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

int WindowScenarios(double seconds) {
  const Threads beforeSim = SampleThreads();
  vl::sim::SimServer server(vl::test::SteadySite({vl::test::SteadyUnit(Unit)}),
                            vl::Clock::System());
  const std::string error = vl::test::UseSimulator(server);
  const std::vector<pid_t> sim = NewThreads(beforeSim);
  if (!error.empty() || sim.size() != 1 ||
      vl::test::MakeTestTable(VL_TABLE_TEMPLATE, {{1, Unit}}).empty()) {
    std::cerr << "no simulator or no test table " << error << '\n';
    return 1;
  }
  bench::NameThread(sim.front(), "simulated CU");
  const std::set<pid_t> notCounted(sim.begin(), sim.end());
  const Threads beforeWindow = SampleThreads();
  int result = 0;
  vl::test::RunWindow({}, [&](vl::TMainForm& w) {
    // The window starts the link worker first, then the engine.
    NameNewThreads(beforeWindow, {"link worker", "engine"});
    Measure("window program, port closed", seconds, notCounted, RunEvents);
    w.findChild<QLineEdit*>("TestTimeEdit")->setText("0");
    w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
    if (QTest::qWaitFor([&] { return w.CurrentRunState() == vl::TestDone; }, 60000)) {
      Measure("window program, CU held after a test of the CU's levels", seconds, notCounted,
              RunEvents);
    } else {
      std::cerr << "the test of the CU's levels did not end\n";
      result = 1;
    }
    vl::test::CloseSoon(w);
  });
  return result;
}

// Sums what every thread does during the settle waits: from the loop's first look inside a
// wait for 0.7 s. The wait lasts 1 s and the loop looks at least every 100 ms, so each span
// stays inside its wait, away from the readings on the wire.
class SettleSpans {
 public:
  void Look(std::int32_t unitState) {
    if (unitState != vl::MeasEngine::UnitSettle) {
      state_ = Outside;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (state_ == Outside) {
      from_ = SampleThreads();
      since_ = now;
      state_ = Inside;
    } else if (state_ == Inside && now - since_ >= std::chrono::milliseconds(700)) {
      for (const auto& [tid, t] : SampleThreads()) {
        const bench::ThreadCounters was = from_.contains(tid) ? from_.at(tid) : t;
        bench::ThreadCounters& sum = sum_[tid];
        sum.Name = t.Name;
        sum.CpuNs += t.CpuNs - was.CpuNs;
        sum.Voluntary += t.Voluntary - was.Voluntary;
        sum.Involuntary += t.Involuntary - was.Involuntary;
      }
      seconds_ += std::chrono::duration<double>(now - since_).count();
      ++spans_;
      state_ = Done;
    }
  }
  void Print(const std::set<pid_t>& notCounted) const {
    bench::PrintLoad(std::cout,
                     "CLI arrangement, " + std::to_string(spans_) + " settle waits summed", {},
                     sum_, seconds_, notCounted);
  }

 private:
  enum { Outside, Inside, Done } state_ = Outside;
  Threads from_;
  Threads sum_;
  std::chrono::steady_clock::time_point since_;
  double seconds_ = 0;
  int spans_ = 0;
};

struct Client : vl::EngineClient {
  void TestTimeTick() override {}
  void AddRegisteredUnit() override {}
  void HandleCuLevelResult() override {}
  void ShowMeasuredChannel() override {}
  void HandleUnitResult() override {
    ++units;
    if (engine) engine->StartUnitMeasurement(Unit);
  }
  vl::MeasEngine* engine = nullptr;
  int units = 0;
};

int CliScenario(double seconds) {
  const Threads beforeSim = SampleThreads();
  vl::sim::SimServer server(vl::test::SteadySite({vl::test::SteadyUnit(Unit)}), vl::Clock::System(),
                            vl::sim::Pacing::Baud9600);
  std::string error;
  const bool started = server.Start(&error);
  const std::vector<pid_t> sim = NewThreads(beforeSim);
  if (!started || sim.size() != 1) {
    std::cerr << "no simulator: " << error << '\n';
    return 1;
  }
  bench::NameThread(sim.front(), "simulated CU");
  const Threads beforeWorkers = SampleThreads();
  vl::sercomm link;
  link.PortDevice = server.DevicePath();
  link.Start();
  if (link.SetPortOpen(true) != 0 || link.EnterRemoteControl() != vl::ResultOk) {
    std::cerr << "no contact with the simulated CU\n";
    return 1;
  }
  vl::EventLoop loop;
  Client client;
  const std::atomic<bool> contact{true};
  vl::MeasEngine engine(link, loop, client, contact);
  client.engine = &engine;
  loop.SetTimer(100, [&] { engine.AddTick(); });
  engine.Start();
  NameNewThreads(beforeWorkers, {"link worker", "engine"});
  engine.StartUnitMeasurement(Unit);
  const std::set<pid_t> notCounted(sim.begin(), sim.end());
  SettleSpans settles;
  bool measuring = false;  // the first second only settles
  Measure(
      "CLI arrangement measuring one unit after another", seconds, notCounted, [&](double span) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(span);
        loop.ServeUntil([&] {
          if (measuring) settles.Look(engine.UnitState.load(std::memory_order_acquire));
          return std::chrono::steady_clock::now() >= until;
        });
        measuring = true;
      });
  std::cout << "  units measured: " << client.units << "\n\n";
  settles.Print(notCounted);
  client.engine = nullptr;
  engine.Terminate();
  loop.ServeUntil([&] { return engine.Finished(); });
  engine.Join();
  link.SetUnitMode(0, 0);
  link.LeaveRemoteControl();
  link.SetPortOpen(false);
  return 0;
}

int OtherProcess(pid_t pid, double seconds) {
  const Threads before = SampleThreads(pid);
  if (before.empty()) {
    std::cerr << "no process " << pid << '\n';
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  bench::PrintLoad(std::cout, "process " + std::to_string(pid), before, SampleThreads(pid),
                   seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  pid_t pid = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seconds") {
      seconds = std::stod(argv[i + 1]);
    } else if (option == "--pid") {
      pid = static_cast<pid_t>(std::stol(argv[i + 1]));
    } else {
      std::cerr << "usage: idle_bench [--seconds N] [--pid PID]\n";
      return 2;
    }
  }
  if (pid != 0) return OtherProcess(pid, seconds);
  bench::NameThread(static_cast<pid_t>(gettid()), "ui");
  return vl::test::InSandbox(argc, argv, [&] {
    vl::SetDialogScript([](const vl::DialogRequest&) { return int(vl::IdYes); });
    const int window = WindowScenarios(seconds);
    return CliScenario(seconds) != 0 ? 1 : window;
  });
}
