// The window program reads the sibling program's lists at start-up and creates the "Select
// database" dialog over them; one process, with its own settings, data and runtime folders.
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "Dialogs.h"
#include "ManageDatabase.h"
#include "ProgramEntry.h"
#include "Regstri.h"
#include "SandboxedQtTest.h"
#include "SettingsSandbox.h"

namespace vl {

class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void theDialogOffersTheListsReadAtStartUp() {
    const test::SettingsSandbox sandbox;
    // Answers whatever else start-up has to say (the test table lives elsewhere).
    const ScriptedDialogs dialogs;
    const QString vantrel = AppDataFolder() + QStringLiteral("/Vantrel");
    // As the sibling program leaves them on Windows: CR LF, one in Windows-1252, one in UTF-16.
    Write(vantrel + QStringLiteral("/VLDB/vldbconf2"),
          "Sal\xE9 A\r\n\\Conf1\r\nAnnex\r\n\\Conf2\r\n");
    Write(vantrel + QStringLiteral("/VLDB/vldbconf"), "Old\r\n/srv/old\r\n");
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    Write(vantrel + QStringLiteral("/VLDB3/vldbconf2"),
          utf16(QStringLiteral(u"Hall € 3\r\n\\Db3\r\n")));

    // Recorded while the program runs and checked after it, so a failure cannot keep it open.
    int listVersion = -1;
    QStringList list, entries;
    bool list3Loaded = false, createdHidden = false;
    QString chosen;
    RunProgram(
        {QStringLiteral("vlinstall")},
        [] {
          StartupInfo info;
          info.DebuggerAttached = true;  // no splash
          return info;
        },
        [] {
          return OperatingSystem{0, true};
        },
        [&](TMainForm& mainForm) {
          listVersion = mainForm.ControlDatabaseListVersion;
          list = mainForm.ControlDatabaseList;
          list3Loaded = mainForm.ControlDatabaseList3Loaded;
          if (ManageDatabaseForm) {
            createdHidden =
                ManageDatabaseForm->parentWidget() == &mainForm && !ManageDatabaseForm->isVisible();
            // Shown modally as the seating import shows it; a person picks the last entry.
            QTimer::singleShot(0, ManageDatabaseForm, [&] {
              QListWidget* box = ManageDatabaseForm->AvailableDatabasesListBox;
              for (int row = 0; row < box->count(); ++row) entries << box->item(row)->text();
              box->setCurrentRow(box->count() - 1);
              ManageDatabaseForm->OKButton->click();
            });
            if (ManageDatabaseForm->exec() == QDialog::Accepted)
              chosen = ManageDatabaseForm->SelectedDatabaseFolder;
          }
          mainForm.close();
        });
    QCOMPARE(listVersion, 2);
    QCOMPARE(list, (QStringList{QStringLiteral(u"Salé A"), "\\Conf1", "Annex", "\\Conf2"}));
    QVERIFY(list3Loaded);
    QVERIFY2(createdHidden, "created hidden over the main window");
    QCOMPARE(entries, (QStringList{QStringLiteral(u"(2) - Salé A"), "(2) - Annex",
                                   QStringLiteral(u"(3) - Hall € 3")}));
    QCOMPARE(chosen, vantrel + QStringLiteral("/VLDB3/Db3"));
    QVERIFY2(!ManageDatabaseForm, "the global goes with the dialog");
  }

 private:
  static void Write(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
  }
};

}  // namespace vl

VL_QTEST_MAIN(vl::StartUpTest)
#include "StartUpTest.moc"
