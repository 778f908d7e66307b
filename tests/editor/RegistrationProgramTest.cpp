// Remote registration in the window program: a failed test leaves the CU contact, so the editor
// opens in the mode; the main window hands each registration to the editor; closing the editor
// releases the CU. One process of its own, since the settings store keeps its paths for the life
// of a process.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <filesystem>

#include "Dialogs.h"
#include "EditDelegateUnits.h"
#include "OurMessageBox.h"
#include "ProgramEntry.h"
#include "SandboxedQtTest.h"
#include "SettingsSandbox.h"
#include "SimServer.h"
#include "SteadySite.h"

namespace vl {

class RegistrationProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void aFailedTestsContactCarriesIntoTheEditorAndEndsWithIt() {
    const test::SettingsSandbox sandbox;
    ScriptedDialogs dialogs;
    QApplication::setQuitOnLastWindowClosed(false);
    sim::SimServer server(test::SteadySite({test::SteadyUnit(2001), test::SteadyUnit(2002)}),
                          Clock::System());
    std::string error;
    QVERIFY2(server.Start(&error), error.c_str());
    QSettings("Vantrel", "VLInstall")
        .setValue("ComPortDevice", QString::fromStdString(server.DevicePath()));
    // One lost reply must fail the test's first reading: no resends.
    QSettings("Vantrel", "VLInstall").setValue("LinkRetries", 0);
    const std::filesystem::path work =
        QFile::encodeName(sandbox.Data).toStdString() + "/Vantrel/VLIDB";
    std::filesystem::create_directories(work);
    std::filesystem::copy_file(VL_TABLE_TEMPLATE, work / "DelegateUnitContactTest2.DB");

    bool testFailed = false, modeOnOpening = false, registered = false;
    // The engine's tick runs for auto-adding alone (the failed test needs none) and stops with it.
    bool tickWhileAdding = false, tickAfterAdding = true;
    QStringList versionsAfter;
    QString units;
    RunProgram(
        {"vlinstall"},
        [] {
          StartupInfo info;
          info.DebuggerAttached = true;  // no splash
          info.TickInterval = 20;
          return info;
        },
        [] {
          return OperatingSystem{0, true};
        },
        [&](TMainForm& window) {
          // The first CU level reading gets no answer: "Test failed", the contact still held.
          window.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
          sim::FaultSettings drop;
          drop.DropNext = 1;
          server.Cu().SetFaults(drop);
          testFailed =
              QTest::qWaitFor([&] { return window.CurrentRunState() == TestFailed; }, 60000);
          QTimer::singleShot(0, EditDelegateUnitForm, [&] {
            TEditDelegateUnitForm& form = *EditDelegateUnitForm;
            modeOnOpening = form.AutoAddingRzPanel->isVisible();
            form.AutoAddingExpectedRzNumericEdit->setText("2");
            form.AutoAddingStartRzButton->click();
            const auto* tick = window.findChild<QTimer*>("EngineTickTimer");
            tickWhileAdding = tick && tick->isActive();
            for (const std::uint32_t unit : {2001, 2002}) test::PressUnitKey(server.Cu(), unit);
            registered = QTest::qWaitFor([&] { return !form.Registration()->Running(); }, 60000) &&
                         form.Registration()->ContactedCount == 2;
            tickAfterAdding = tick && tick->isActive();
            form.RzToolButton3->click();
          });
          for (QToolButton* b : window.findChildren<QToolButton*>())
            if (b->toolTip() == QStringLiteral("Edit test list")) b->click();
          for (const QLabel* label : window.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("- - -")) versionsAfter << label->text();
          units = window.statusBar()->findChildren<QLabel*>().at(0)->text();
          dialogs.Push(IdYes);  // "Test in progress, exit program anyway?"
          window.close();
        });
    QVERIFY(testFailed);
    QVERIFY2(modeOnOpening, "the test's contact puts the editor in the mode");
    QVERIFY2(registered, "the main window hands the registrations to the editor");
    QVERIFY(tickWhileAdding);
    QVERIFY(!tickAfterAdding);
    QCOMPARE(units, QStringLiteral("2 test units"));
    QVERIFY2(!server.Cu().RemoteControlActive(), "closing the editor released the CU");
    // The CU and 7 kB labels are reset; a CU below 3.00 never filled the other two.
    QCOMPARE(versionsAfter.size(), 4);
  }
};

}  // namespace vl

VL_QTEST_MAIN(vl::RegistrationProgramTest)
#include "RegistrationProgramTest.moc"
