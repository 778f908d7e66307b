// The room page with 1,000 seats on the offscreen platform: a repaint alone, and a refresh (as
// every stored result asks for: tiles, places and scale made anew) followed by a repaint, on a
// full-HD page and at the window's design size; and with a plan that places two of the seats,
// the others in rows below them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "RoomPage.h"
#include "RoomSeats.h"
#include "RoomStore.h"

namespace {

std::vector<vl::RoomSeat> Seats(int count) {
  constexpr vl::Verdict verdicts[] = {vl::Verdict::Pass, vl::Verdict::Pass, vl::Verdict::Weak,
                                      vl::Verdict::Fail, vl::Verdict::NotTested};
  std::vector<vl::RoomSeat> seats;
  for (int seat = 1; seat <= count; ++seat)
    seats.push_back({seat, 5000 + seat, vl::VerdictFill(verdicts[seat % 5]), seat == 500, {}});
  return seats;
}

void BM_RoomRedraw(benchmark::State& state) {
  const bool refresh = state.range(0) != 0;
  const std::vector<vl::RoomSeat> seats = Seats(1000);
  vl::RoomPageSource source;
  source.Seats = [&] { return seats; };
  source.Tip = [](std::int32_t) { return QString(); };
  source.TableSeats = [] { return std::optional<std::vector<std::int32_t>>(); };
  source.OpenDetails = [](std::int32_t) {};
  source.ShowMessage = [](const QString&, int) {};
  vl::RoomMapView view(source);
  // Seats 1.. in a row as a plan placed them; none: automatic rows.
  QTemporaryDir folder;
  const QString layoutFile = folder.filePath(vl::RoomLayoutFileName);
  vl::RoomLayout layout;
  vl::RoomPlaces plan;
  for (int seat = 1; seat <= state.range(3); ++seat) plan[seat] = {seat - 1.0, 0};
  layout.Replace(plan);
  QString error;
  if (!vl::SaveRoomLayout(layoutFile, layout, error)) state.SkipWithError(qPrintable(error));
  view.OpenLayout(layoutFile, 0);
  view.resize(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
  view.show();
  QApplication::processEvents();
  for (auto _ : state) {
    if (refresh) view.Refresh();
    view.repaint();
  }
  state.counters["pitch_px"] = view.Scene().Pitch();
}
// The page of a full-HD window (1920 x 1080 less the window's controls) and the whole screen;
// the last argument is how many seats a plan placed.
BENCHMARK(BM_RoomRedraw)
    ->Args({0, 1916, 800, 0})
    ->Args({1, 1916, 800, 0})
    ->Args({1, 1920, 1080, 0})
    ->Args({1, 773, 300, 0})
    ->Args({1, 1916, 800, 2})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
