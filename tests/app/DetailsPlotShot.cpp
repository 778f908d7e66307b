// Writes PNGs of both details windows after a test of several passes in the demonstration room,
// for a person to look at the plots: the often-missed seat (gaps), the weak far seat and the seat
// with the low battery, in microvolts and raw, and the CU with its noise per channel:
//   details_plot_shot OUT_DIR
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include "DemoPictures.h"
#include "LevelPlot.h"
#include "SavePicture.h"

int main(int argc, char** argv) {
  return vl::test::InSandbox(argc, argv, [&] {
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    std::optional<vl::sim::CuConfig> site = vl::test::DemoSite();
    if (!site) return 1;
    // Seat 7 answers most key presses, so some of its measurements fail and its plot has gaps.
    site->Units[6].AnswerProbability = 0.9;
    vl::sim::SimServer server(*site, vl::Clock::System());
    if (!vl::test::ServeDemoTestList(server, *site)) return 1;
    bool ok = false;
    vl::test::RunWindow({}, [&](vl::TMainForm& w) {
      w.findChild<QLineEdit*>("TestTimeEdit")->setText("10:00");
      // The often-missed seat stays on the list after missed passes.
      w.findChild<QSpinBox*>("SignalLevelTestOfflineCountUpDown")->setValue(20);
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      ok = true;
      // Raw during the test, microvolts once it is stopped (the unit choice is fixed then).
      for (const char* mode : {"Raw", "uV"}) {
        for (QRadioButton* b : w.findChildren<QRadioButton*>())
          if (b->text() == mode) b->click();
        QTRY_VERIFY_WITH_TIMEOUT(vl::PassCount(w.Run().Rows()) >= (mode[0] == 'R' ? 4 : 6), 600000);
        if (mode[0] == 'u') {
          w.findChild<QPushButton*>("StopSignalLevelTestButton")->click();
          QTRY_VERIFY_WITH_TIMEOUT(w.CurrentRunState() == vl::TestDone, 120000);
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
          auto* details = qobject_cast<vl::TShowDetailsForm*>(top);
          if (!details) continue;
          details->show();
          if (details->ShowCentralUnit()) {
            details->Refresh();
            ok &= vl::test::SavePicture(*details, out + "/plot-cu-" + mode + ".png");
            continue;
          }
          for (int row : {2, 5, 6}) {
            details->DetailsRowIndex = row;
            details->Refresh();
            ok &= vl::test::SavePicture(
                *details, out + QString("/plot-du-seat%1-%2.png").arg(row + 1).arg(mode));
          }
        }
      }
      vl::test::CloseSoon(w);
    });
    return ok ? 0 : 1;
  });
}
