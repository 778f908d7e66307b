// The report from the main window after a test against the simulated CU: the Print button and
// both export commands, with the title block read from the live window.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "Dialogs.h"
#include "ReportFixture.h"
#include "SimServer.h"
#include "SteadySite.h"
#include "WindowFixture.h"

namespace vl {

class ReportWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void printAndExportAfterATest() {
    sim::SimServer server(test::SteadySite({test::SteadyUnit(1001, 20)}), Clock::System());
    const std::string error = test::UseSimulator(server);
    QVERIFY2(error.empty(), error.c_str());
    const std::filesystem::path table = test::MakeTestTable(VL_TABLE_TEMPLATE, {{1, 1001}});
    QVERIFY(!table.empty());
    const std::filesystem::path work = table.parent_path();
    const QString out = QString::fromStdString(work.string());
    std::vector<DialogChoice> choices = {
        {true, out + "/printed.pdf"}, {true, out + "/exported.rtf"}, {true, out + "/exported.xls"}};
    SetChoiceScript([&](const ChoiceRequest&) {
      DialogChoice c = choices.front();
      choices.erase(choices.begin());
      return c;
    });
    SetDialogScript([](const DialogRequest&) { return 6; });  // Yes to the exit question
    test::RunWindow({}, [](TMainForm& w) {
      // Longer than the CU phase, so the unit is measured once.
      w.findChild<QLineEdit*>("TestTimeEdit")->setText("0:05");
      w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
      auto* done = new QTimer(&w);
      connect(done, &QTimer::timeout, &w, [&w, done] {
        if (w.CurrentRunState() == TestRunning || w.CurrentRunState() == FinishingTest) return;
        done->stop();
        w.findChild<QPushButton*>("PrintButton")->click();
        w.findChild<QAction*>("ExportSignalTestAsRTFPopUpMenu")->trigger();
        w.findChild<QAction*>("ExportSignalTestAsExcelPopUpMenu")->trigger();
        w.close();
      });
      done->start(100);
    });
    SetChoiceScript({});
    SetDialogScript({});
    QVERIFY(choices.empty());

    const std::string pdf =
        test::Output("pdftotext -layout '" + out.toStdString() + "/printed.pdf' -");
    // Noise 18 and mute 140 of audio 1; the unit's stored mean of audio 1, step 90.
    const std::string missing = test::MissingInOrder(
        pdf, {"2.13", "00123456", "0.352", "Units:", "1", "2.06", "2.734", "Samples:", "4",
              "Page:", "1", "Seat:", "1", "Unit ID:", "1001", "Contact:", "1", "Mean:", "1.758"});
    QVERIFY2(missing.empty(), (missing + " missing from\n" + pdf).c_str());
    // Then the summary page: the unit fails, 90 uV under a noise of 950 uV.
    const std::string summary = test::MissingInOrder(
        pdf.substr(pdf.find("1.758")), {"Page:", "2", "Verdict summary", "Pass 0, Weak 0, Fail 1",
                                        "1001", "Fail", "-20.5 dB", "CU audio 1", "5.859"});
    QVERIFY2(summary.empty(), (summary + " missing from\n" + pdf).c_str());
    QCOMPARE(QSettings("Vantrel", "VLInstall").value("ReportExportDir").toString(), out + "/");
    const std::string rtf = test::Output("unrtf --text '" + out.toStdString() + "/exported.rtf'");
    QVERIFY2(rtf.find("00123456") != std::string::npos && rtf.find("1.758") != std::string::npos,
             rtf.c_str());
    QVERIFY(QFile(out + "/exported.xls").size() > 0);
  }
};

}  // namespace vl

int main(int argc, char** argv) {
  return vl::test::InSandbox(argc, argv, [&] {
    vl::ReportWindowTest test;
    return QTest::qExec(&test, argc, argv);
  });
}

#include "ReportWindowTest.moc"
