// "Add list..." of the test list editor: a database chosen in the selection dialog, its
// "Seating.DB" written with pxlib's writer as the sibling program leaves it, and the questions
// answered by script.
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <fstream>

#include "EditorFixture.h"
#include "ManageDatabase.h"
#include "OurMessageBox.h"
#include "SandboxedQtTest.h"
#include "SeatingFixture.h"
#include "SeatingImport.h"

namespace vl {

namespace fs = std::filesystem;
using test::SeatingRow;

// Each test builds a fresh editor fixture and a database selection dialog that lists one database,
// the sandbox folder the seating tables are written into; a test then clicks "Add list..." and
// checks the grid rows and the dialogs the fixture recorded.
class SeatingImportTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::EditorFixture> f;
  QString folder = QStringLiteral("/nowhere");  // the control program's folder; unused by list 1
  // A display name followed by the database folder; clearing it leaves the dialog with nothing to
  // choose.
  QStringList list;
  int listVersion = 1;
  QStringList list3;
  bool list3Loaded = false;
  // Installed as the global ManageDatabaseForm in init and destroyed in cleanup before the
  // fixture, whose main window it was built with as parent.
  std::unique_ptr<TManageDatabaseForm> selection;
  fs::path database;

  void WriteSeating(const std::vector<SeatingRow>& rows, const char* name = "Seating.DB") const {
    test::WriteSeatingTable(database / name, rows);
  }

  // "Add list..." with the database chosen, or the selection cancelled.
  void AddList(bool choose = true) {
    // The zero-delay timer fires only when an event loop runs again, which is after the menu click
    // below has put the dialog up; with the dialog as context object, Qt drops the call if the
    // dialog is destroyed first.
    QTimer::singleShot(0, selection.get(), [this, choose] {
      (choose ? selection->OKButton : selection->CancelButton)->click();
    });
    f->Form->EditDelegateMainMenuAddSeatingList->click();
  }

  // Only message-box questions and warnings; read errors arrive as system message boxes and are
  // left out.
  std::vector<DialogRequest> Questions() const {
    std::vector<DialogRequest> questions;
    for (const DialogRequest& r : f->Dialogs.Requests())
      if (r.Source == DialogSource::MessageBox) questions.push_back(r);
    return questions;
  }

 private slots:
  void init() {
    f = std::make_unique<test::EditorFixture>();
    // encodeName gives the sandbox path in the file system's encoding before the Hall folder is
    // appended.
    database = QFile::encodeName(f->Sandbox.Data).toStdString() + "/VLDB/Hall";
    fs::create_directories(database);
    list = {QStringLiteral("Main hall"), QString::fromStdString(database.string())};
    selection = std::make_unique<TManageDatabaseForm>(
        &f->MainWindow,
        ControlDatabaseLists{folder, folder, list, listVersion, list3, list3Loaded});
    ManageDatabaseForm = selection.get();
    QVERIFY(f->Show());
  }
  void cleanup() {
    selection.reset();
    f.reset();
  }

  // Seats are written out of order and seat 2 has no unit. They are listed sorted by seat, with
  // the empty unit shown as 0, and nothing is asked because none of them exists yet.
  void newSeatsComeInWithoutAQuestion() {
    WriteSeating({{3, 103}, {1, 101}, {2, std::nullopt}});
    AddList();
    QVERIFY(f->Dialogs.Requests().empty());
    // A new row's mark is what the table gives every new row.
    QCOMPARE(f->Rows(), (QStringList{"1 101 Yes", "2 0 Yes", "3 103 Yes"}));
    QVERIFY(f->Form->EditDelegateMainMenuClearTable->isEnabled());

    // The same plan again: every seat exists now and is asked for, in the plan's order.
    AddList();
    QStringList asked;
    for (const DialogRequest& q : Questions()) asked << q.Text;
    QCOMPARE(asked,
             (QStringList{"Seat 3 already exists, overwrite?", "Seat 1 already exists, overwrite?",
                          "Seat 2 already exists, overwrite?"}));
  }

  void anExistingSeatChangesOnlyItsUnitAndOnlyOnYes_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("unit");
    // On Yes, seat 2 takes the table's 999; on No, it keeps its 202.
    QTest::newRow("Yes") << int(IdYes) << "999";
    QTest::newRow("No") << int(IdNo) << "202";
  }
  void anExistingSeatChangesOnlyItsUnitAndOnlyOnYes() {
    QFETCH(int, answer);
    QFETCH(QString, unit);
    f->Seed({{2, 202, "No"}, {5, 505, "Yes"}});
    // The first row is seat 2, the one the table will overwrite; its other fields are set so the
    // checks below show the import touches only the unit.
    QVERIFY(f->Table.First() && f->Table.Edit());
    f->Table.SetText(TestTable::Status, "On-line");
    f->Table.SetText(TestTable::CUACOneMinLevel, "1.234");
    f->Table.SetInteger(TestTable::ContactCounter, 7);
    QVERIFY(f->Table.Post());
    // Row 1 is seat 5; once seat 4 is added it moves to row 2, which is where the current row must
    // come back.
    f->GoTo(1, TestTableDS::SeatColumn);
    WriteSeating({{2, 999}, {4, 404}});

    f->Dialogs.Push(answer);
    // One model reset and no dataChanged: the grid is refreshed once after all seats, not once per
    // seat.
    QSignalSpy resets(&f->Grid().Source(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&f->Grid().Source(), &QAbstractItemModel::dataChanged);
    AddList();
    QCOMPARE(Questions().size(), std::size_t{1});
    const DialogRequest asked = Questions()[0];
    QCOMPARE(asked.Text, QStringLiteral("Seat 2 already exists, overwrite?"));
    QCOMPARE(asked.Kind, int(MessageQuestion));
    QCOMPARE(asked.Buttons, int(ButtonsYesNo));
    QCOMPARE(asked.DefaultButton, 1);
    QCOMPARE(asked.Caption, MessageBoxCaption);
    QCOMPARE(f->Rows(), (QStringList{"2 " + unit + " No", "4 404 Yes", "5 505 Yes"}));
    QCOMPARE(f->Table.TextAt(0, TestTable::Status), std::string("On-line"));
    QCOMPARE(f->Table.TextAt(0, TestTable::CUACOneMinLevel), std::string("1.234"));
    QCOMPARE(f->Table.IntegerAt(0, TestTable::ContactCounter), 7);
    // Drawn once at the end, back on the row that was current before.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(f->Table.AsInteger(TestTable::SeatNumber), 5);
    QCOMPARE(f->Grid().currentIndex().row(), 2);
  }

  void seatsWhoseUnitCannotGoOnTheAirAreSkippedAndCounted() {
    f->Seed({{2, 202, "No"}});
    // Seats 2 (16777216) and 3 (-5) are skipped, giving the count 2, and seat 2 keeps its seeded
    // unit; seat 4's 0 is imported and shown as 0, the same as an empty field.
    WriteSeating({{1, 101}, {2, 16777216}, {3, -5}, {4, 0}, {5, 16777215}});
    AddList();
    QCOMPARE(f->Rows(), (QStringList{"1 101 Yes", "2 202 No", "4 0 Yes", "5 16777215 Yes"}));
    // The skipped seat 2 is not asked for: the one message tells how many were skipped.
    QCOMPARE(Questions().size(), std::size_t{1});
    const DialogRequest told = Questions()[0];
    QCOMPARE(told.Text, QStringLiteral("2 seats were not imported: the delegate unit ID is outside "
                                       "1..16777215."));
    QCOMPARE(told.Kind, int(MessageWarning));
    // The singular wording is checked directly, since the import above only produces the plural.
    QCOMPARE(QString::fromStdString(SkippedSeatsText(1)),
             QStringLiteral("1 seat was not imported: the delegate unit ID is outside "
                            "1..16777215."));
  }

  void anUnreadableSeatingTableImportsNothing_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no seating table in the folder
    QTest::newRow("no seating table") << QByteArray();
    QTest::newRow("not a Paradox table") << QByteArray("SeatNumber;DelegateUnitID\r\n1;2\r\n");
    QTest::newRow("cut short") << QByteArray("cut");
  }
  void anUnreadableSeatingTableImportsNothing() {
    QFETCH(QByteArray, content);
    const fs::path file = database / "Seating.DB";
    // A valid two-row table cut to its first 200 bytes.
    if (content == "cut") {
      WriteSeating({{1, 101}, {2, 102}});
      fs::resize_file(file, 200);
    } else if (!content.isEmpty()) {
      std::ofstream(file, std::ios::binary) << content.toStdString();
    }
    f->Seed({{7, 707, "Yes"}});
    AddList();
    // The reason after the prefix comes from the table reader and is only checked to be non-empty;
    // the seeded row must survive untouched.
    const QStringList shown = f->Texts(DialogSource::SystemMessageBox);
    QCOMPARE(shown.size(), 1);
    const QString prefix =
        QStringLiteral("Cannot read the Paradox table %1: ").arg(QString::fromStdString(file));
    QVERIFY2(shown[0].startsWith(prefix) && shown[0].size() > prefix.size(), qPrintable(shown[0]));
    QCOMPARE(f->Dialogs.Requests()[0].Kind, int(MessageStop));
    QCOMPARE(f->Rows(), QStringList{"7 707 Yes"});
  }

  void noChosenDatabaseImportsNothing() {
    WriteSeating({{1, 101}});
    AddList(false);
    QVERIFY(f->Rows().isEmpty());

    // Without databases the dialog can only be cancelled.
    list.clear();
    // Runs while the dialog is up, so the state of OK is checked on the dialog the click opened.
    QTimer::singleShot(0, selection.get(), [this] {
      QVERIFY(!selection->OKButton->isEnabled());
      selection->CancelButton->click();
    });
    f->Form->EditDelegateMainMenuAddSeatingList->click();
    QVERIFY(f->Rows().isEmpty());
    QVERIFY(f->Dialogs.Requests().empty());
  }

  // With no file present, SeatingTablePath gives the usual spelling; an upper-case file is found
  // instead; once both spellings exist, Seating.DB is chosen.
  void theSeatingTableIsFoundWhateverTheCaseOfItsName() {
    QCOMPARE(SeatingTablePath(database), database / "Seating.DB");
    WriteSeating({{4, 104}}, "SEATING.DB");
    QCOMPARE(SeatingTablePath(database), database / "SEATING.DB");
    AddList();
    QCOMPARE(f->Rows(), QStringList{"4 104 Yes"});
    WriteSeating({{6, 106}}, "Seating.DB");
    QCOMPARE(SeatingTablePath(database), database / "Seating.DB");
  }
};

}  // namespace vl

VL_QTEST_MAIN(vl::SeatingImportTest)
#include "SeatingImportTest.moc"
