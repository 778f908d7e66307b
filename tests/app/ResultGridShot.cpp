// Writes PNGs of the main window after a test in the demonstration room, for a person to look
// at: the grid with every verdict, both details windows and the settings dialog:
//   result_grid_shot OUT_DIR
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "DemoPictures.h"
#include "SavePicture.h"
#include "Settings.h"

int main(int argc, char** argv) {
  return vl::test::InSandbox(argc, argv, [&] {
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    std::optional<vl::sim::CuConfig> site = vl::test::DemoSite();
    if (!site) return 1;
    site->Jitter = 0;
    site->Units[6].AnswerProbability = 0;  // the shadowed seat misses: a Fail every time
    vl::sim::SimServer server(*site, vl::Clock::System());
    if (!vl::test::ServeDemoTestList(server, *site)) return 1;
    bool ok = false;
    vl::test::RunWindow({}, [&](vl::TMainForm& w) {
      w.resize(1000, 560);
      w.findChild<QLineEdit*>("TestTimeEdit")->setText("0:30");
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      // Stopped once the weak seat is measured: the last seat is never reached.
      QTRY_VERIFY_WITH_TIMEOUT(w.Run().Rows()[5].ContactCount > 0, 120000);
      w.findChild<QPushButton*>("StopSignalLevelTestButton")->click();
      QTRY_VERIFY_WITH_TIMEOUT(w.CurrentRunState() == vl::TestDone, 120000);
      ok = vl::test::SavePicture(w, out + "/grid-verdicts.png");
      auto* grid = w.findChild<QTableView*>("TestSignalLevelDrawGrid");
      grid->setCurrentIndex(grid->model()->index(5, 3));
      emit grid->doubleClicked(grid->currentIndex());
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* details = qobject_cast<vl::TShowDetailsForm*>(top)) {
          details->DetailsRowIndex = 5;
          details->show();
          details->Refresh();
          ok &= vl::test::SavePicture(
              *details, out + (details->ShowCentralUnit() ? "/details-cu.png" : "/details-du.png"));
        }
      vl::SettingsForm->show();
      ok &= vl::test::SavePicture(*vl::SettingsForm, out + "/settings.png");
      vl::SettingsForm->hide();
      vl::test::CloseSoon(w);
    });
    return ok ? 0 : 1;
  });
}
