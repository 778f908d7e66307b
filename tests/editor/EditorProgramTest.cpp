// The test list editor as the window program opens it: created at start-up, shown modally from
// the main window's toolbar, and the test list rebuilt when it closes. One process of its own,
// since the settings store keeps its paths for the life of a process.
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <filesystem>

#include "EditDelegateUnits.h"
#include "ProgramEntry.h"
#include "SandboxedQtTest.h"
#include "SettingsSandbox.h"
#include "TestTable.h"

namespace vl {

class EditorProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void theTestListIsRebuiltWhenTheEditorCloses() {
    const test::SettingsSandbox sandbox;
    QApplication::setQuitOnLastWindowClosed(false);
    const std::filesystem::path work =
        QFile::encodeName(sandbox.Data).toStdString() + "/Vantrel/VLIDB";
    std::filesystem::create_directories(work);
    const std::filesystem::path file = work / "DelegateUnitContactTest2.DB";
    std::filesystem::copy_file(VL_TABLE_TEMPLATE, file);
    {
      TestTable table;
      QVERIFY(table.Open(file, true));
      for (const int seat : {1, 2}) {
        QVERIFY(table.Insert());
        table.SetInteger(TestTable::SeatNumber, seat);
        table.SetInteger(TestTable::DelegateUnitID, 100 + seat);
        QVERIFY(table.Post());
      }
    }

    QString before, after;
    bool modal = false;
    RunProgram(
        {"vlinstall"},
        [] {
          StartupInfo info;
          info.DebuggerAttached = true;  // no splash
          return info;
        },
        [] {
          return OperatingSystem{0, true};
        },
        [&](TMainForm& window) {
          const QLabel* units = window.statusBar()->findChildren<QLabel*>().at(0);
          before = units->text();
          QTimer::singleShot(0, EditDelegateUnitForm, [&modal] {
            modal = EditDelegateUnitForm->isVisible() && EditDelegateUnitForm->isModal();
            EditDelegateUnitForm->EditDelegateMainMenuTestNone->click();
            EditDelegateUnitForm->RzToolButton3->click();
          });
          for (QToolButton* b : window.findChildren<QToolButton*>())
            if (b->toolTip() == QStringLiteral("Edit test list")) b->click();
          after = units->text();
          window.close();
        });
    QVERIFY(modal);
    QCOMPARE(before, QStringLiteral("2 test units"));
    QCOMPARE(after, QStringLiteral("No test units"));
    QVERIFY2(!EditDelegateUnitForm, "the reference is cleared with the window");
  }
};

}  // namespace vl

VL_QTEST_MAIN(vl::EditorProgramTest)
#include "EditorProgramTest.moc"
