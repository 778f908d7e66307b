// The test list editor driven from the keyboard and the mouse as an operator drives it, over a
// test table of its own, on the offscreen platform.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <functional>

#include "EditorFixture.h"
#include "HistoryFixture.h"
#include "OurMessageBox.h"
#include "SandboxedQtTest.h"

namespace vl {

using test::EditorFixture;
using Column = TestTableDS::Column;
using State = TestTable::EditingState;

class EditorTest : public QObject {
  Q_OBJECT

  std::unique_ptr<EditorFixture> f;

  // The five buttons that act on rows already saved; Add seating list is left out because it stays
  // enabled on an empty table.
  std::vector<QToolButton*> RowButtons() const {
    return {f->Form->EditDelegateMainMenuDeleteRecord, f->Form->EditDelegateMainMenuClearTable,
            f->Form->EditDelegateMainMenuTestNone, f->Form->EditDelegateMainMenuTestAll,
            f->Form->EditDelegateMainMenuTestWeakAndFail};
  }
  // True only when all five buttons match the wanted state, so a single button out of step fails
  // the check.
  bool RowButtonsEnabled(bool enabled) const {
    for (const QToolButton* b : RowButtons())
      if (b->isEnabled() != enabled) return false;
    return true;
  }
  // The view's current row, or -1 with no current index; tests compare it with the table's own
  // cursor, since the two can part.
  int GridRow() const { return f->Grid().currentIndex().row(); }

 private slots:
  // Each slot gets a fresh fixture, with its own XDG folders, table copy, main window and dialog
  // script, so no test sees another's rows or queued answers; f is only valid between init and
  // cleanup.
  void init() { f = std::make_unique<EditorFixture>(); }
  void cleanup() { f.reset(); }

  // The new row is counted by the model at once but enables nothing until Return posts it; its
  // mark is "Yes" without being typed.
  void theRowButtonsFollowTheTableBecomingEmptyOrNot() {
    QVERIFY(f->Show());
    QVERIFY(RowButtonsEnabled(false));
    QVERIFY(f->Form->EditDelegateMainMenuAddSeatingList->isEnabled());

    f->Key(Qt::Key_Insert);
    QCOMPARE(f->Table.State(), State::Insert);
    QCOMPARE(f->Grid().Source().rowCount(), 1);
    QVERIFY2(RowButtonsEnabled(false), "a row that is not saved yet does not count");
    f->Type("7");
    f->Key(Qt::Key_Tab);
    f->Type("4711");
    f->Key(Qt::Key_Return);
    QCOMPARE(f->Table.State(), State::Browse);
    QCOMPARE(f->Rows(), QStringList{"7 4711 Yes"});
    QVERIFY(RowButtonsEnabled(true));

    // The answer is queued before the key, because the question is asked while Ctrl + Delete is
    // handled.
    f->Dialogs.Push(IdYes);
    f->Key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f->Dialogs.Requests().size(), std::size_t{1});
    const DialogRequest& asked = f->Dialogs.Requests()[0];
    QCOMPARE(asked.Source, DialogSource::MessageBox);
    QCOMPARE(asked.Text, QStringLiteral("Delete current record?"));
    QCOMPARE(asked.Kind, int(MessageQuestion));
    QCOMPARE(asked.Buttons, int(ButtonsYesNo));
    // The delete question defaults to button 0, while the clear-table question below defaults to
    // 1.
    QCOMPARE(asked.DefaultButton, 0);
    QCOMPARE(asked.Caption, MessageBoxCaption);
    QVERIFY(f->Rows().isEmpty());
    QVERIFY2(RowButtonsEnabled(false), "deleting the last row");
  }

  // Each key must leave the row in Browse with no editor open and its mark unchanged, and no
  // dialog may appear: the refusal is silent.
  void typingIntoTheTestColumnIsRefused() {
    f->Seed({{1, 101, "Yes"}});
    QVERIFY(f->Show());
    f->GoTo(0, Column::TestColumn);
    const struct {
      Qt::Key Key;
      const char* Name;
    } keys[] = {{Qt::Key_N, "a letter"},    {Qt::Key_Y, "the other letter"},
                {Qt::Key_2, "a digit"},     {Qt::Key_Space, "space"},
                {Qt::Key_Delete, "Delete"}, {Qt::Key_Backspace, "Backspace"},
                {Qt::Key_Return, "Enter"}};
    for (const auto& k : keys) {
      f->Key(k.Key);
      QVERIFY2(f->Table.State() == State::Browse, k.Name);
      QVERIFY2(!f->Grid().EditorOpen(), k.Name);
      QVERIFY2(f->Rows() == QStringList{"1 101 Yes"}, k.Name);
    }
    QVERIFY(f->Dialogs.Requests().empty());

    // Ctrl + Delete deletes from any column, after its question.
    f->Dialogs.Push(IdNo);
    f->Key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f->Texts(DialogSource::MessageBox), QStringList{"Delete current record?"});
    QCOMPARE(f->Rows(), QStringList{"1 101 Yes"});
  }

  void enterSavesTheRowAndEscDropsIt() {
    f->Seed({{1, 101, "Yes"}, {2, 102, "No"}});
    QVERIFY(f->Show());
    f->GoTo(1, Column::UnitColumn);
    // Opening a cell and leaving it unchanged changes nothing.
    f->Key(Qt::Key_F2);
    f->Key(Qt::Key_Tab);
    QCOMPARE(f->Table.State(), State::Browse);
    f->GoTo(1, Column::UnitColumn);
    f->Type("555");
    QVERIFY(f->Grid().EditorOpen());
    f->Key(Qt::Key_Return);
    QCOMPARE(f->Rows(), (QStringList{"1 101 Yes", "2 555 No"}));
    QCOMPARE(f->Table.State(), State::Browse);

    // Text still in the cell's editor, and a change already in the pending row.
    f->Type("777");
    f->Key(Qt::Key_Escape);
    QCOMPARE(f->Table.State(), State::Browse);
    f->Type("888");
    f->Key(Qt::Key_Tab);
    QCOMPARE(f->Table.State(), State::Edit);
    QCOMPARE(f->Table.AsInteger(TestTable::DelegateUnitID), 888);
    f->Key(Qt::Key_Escape);
    QCOMPARE(f->Table.State(), State::Browse);
    QCOMPARE(f->Rows(), (QStringList{"1 101 Yes", "2 555 No"}));

    // A new row, dropped: the cursor is back on the row it came from.
    f->Key(Qt::Key_Insert);
    f->Type("3");
    f->Key(Qt::Key_Escape);
    QCOMPARE(f->Table.State(), State::Browse);
    QCOMPARE(f->Rows(), (QStringList{"1 101 Yes", "2 555 No"}));
    QCOMPARE(f->Table.AsInteger(TestTable::SeatNumber), 2);
    QCOMPARE(GridRow(), 1);
  }

  // The pick list holds Yes then No; Down changes the pending row at once (Edit, "No"), so Escape
  // must restore "Yes", while Return saves "No".
  void theMarkIsChosenFromItsPickList() {
    f->Seed({{1, 101, "Yes"}});
    QVERIFY(f->Show());
    f->GoTo(0, Column::TestColumn);
    f->Key(Qt::Key_F2);
    auto* pick = qobject_cast<QComboBox*>(QApplication::focusWidget());
    QVERIFY(pick);
    QCOMPARE(pick->count(), 2);
    QCOMPARE(pick->itemText(0), QStringLiteral("Yes"));
    QCOMPARE(pick->itemText(1), QStringLiteral("No"));
    f->Key(Qt::Key_Down);
    QCOMPARE(f->Table.State(), State::Edit);
    QCOMPARE(f->Table.AsText(TestTable::TestThisUnit), std::string("No"));
    f->Key(Qt::Key_Escape);
    QCOMPARE(f->Rows(), QStringList{"1 101 Yes"});

    f->Key(Qt::Key_F2);
    f->Key(Qt::Key_Down);
    f->Key(Qt::Key_Return);
    QCOMPARE(f->Table.State(), State::Browse);
    QCOMPARE(f->Rows(), QStringList{"1 101 No"});
  }

  // Before saving, the grid shows 10, new, 20, 30, so Down lands on seat 20; the save files 25 by
  // seat between 20 and 30, which puts seat 20 at row 1.
  void leavingARowSavesItAtItsPlaceByKey() {
    f->Seed({{10, 110, "Yes"}, {20, 120, "Yes"}, {30, 130, "Yes"}});
    QVERIFY(f->Show());
    f->GoTo(1, Column::SeatColumn);
    f->Key(Qt::Key_Insert);
    QCOMPARE(GridRow(), 1);  // above the row it was inserted at
    f->Type("25");
    f->Key(Qt::Key_Tab);
    f->Type("250");
    f->Key(Qt::Key_Down);  // to seat 20, shown below the new row
    QCOMPARE(f->Table.State(), State::Browse);
    QCOMPARE(f->Rows(), (QStringList{"10 110 Yes", "20 120 Yes", "25 250 Yes", "30 130 Yes"}));
    QCOMPARE(f->Table.AsInteger(TestTable::SeatNumber), 20);
    QCOMPARE(GridRow(), 1);
    QVERIFY(f->Dialogs.Requests().empty());
  }

  // 16777216 is one past the largest unit the message allows, and -1 is below the smallest.
  void aRefusedSaveKeepsTheRowPending_data() {
    QTest::addColumn<QString>("seat");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("message");
    QTest::newRow("seat of another row")
        << "1"
        << "103"
        << "Key violation: seat number 1 is already in the test table";
    QTest::newRow("no seat") << ""
                             << "103"
                             << "Field 'SeatNumber' must have a value";
    // Only the low 24 bits would reach the air: another unit, or every unit at once.
    for (const char* unit : {"16777216", "-1"})
      QTest::newRow(unit) << "3" << unit << "Delegate unit ID must be between 1 and 16777215.";
  }
  // QTRY_COMPARE spins the event loop until the refusal shows; the row stays in Insert and the
  // grid stays on the model's current row.
  void aRefusedSaveKeepsTheRowPending() {
    QFETCH(QString, seat);
    QFETCH(QString, unit);
    QFETCH(QString, message);
    f->Seed({{1, 101, "Yes"}, {2, 102, "Yes"}});
    QVERIFY(f->Show());
    f->Key(Qt::Key_Insert);
    f->Type(seat);
    f->Key(Qt::Key_Tab);
    f->Type(unit);
    f->Key(Qt::Key_Return);
    QTRY_COMPARE(f->Texts(DialogSource::SystemMessageBox), QStringList{message});
    QCOMPARE(f->Dialogs.Requests().back().Kind, int(MessageStop));
    QCOMPARE(f->Table.State(), State::Insert);
    QCOMPARE(GridRow(), f->Grid().Source().CurrentRow());

    // Every way out of the row meets the same refusal: a cursor key, Tab from the last cell's
    // editor, a click on another row.
    const int pending = f->Grid().Source().CurrentRow();
    const QPoint otherRow =
        f->Grid().visualRect(f->Grid().Source().index(pending + 1, Column::SeatColumn)).center();
    const std::function<void()> ways[] = {
        [] { EditorFixture::Key(Qt::Key_Down); },
        [&] {
          // The last cell is the Test column; F2 opens its pick list so Tab is sent from an open
          // editor.
          f->GoTo(pending, Column::TestColumn);
          f->Key(Qt::Key_F2);
          QVERIFY(f->Grid().EditorOpen());
          f->Key(Qt::Key_Tab);
        },
        [&] { QTest::mouseClick(f->Grid().viewport(), Qt::LeftButton, {}, otherRow); }};
    // Every attempt adds one more copy of the same message, so the expected list grows to two,
    // three and four entries.
    QStringList shown{message};
    for (const auto& leave : ways) {
      leave();
      shown << message;
      QTRY_COMPARE(f->Texts(DialogSource::SystemMessageBox), shown);
      QCOMPARE(f->Table.State(), State::Insert);
      QCOMPARE(GridRow(), pending);
      QVERIFY(!f->Grid().EditorOpen());
      // After a refusal the selection is just the current cell, so no other row looks chosen.
      QCOMPARE(f->Grid().selectionModel()->selectedIndexes(),
               QModelIndexList{f->Grid().currentIndex()});
    }

    // Escape finally drops the pending row, leaving the two seeded rows as they were.
    f->Key(Qt::Key_Escape);
    QCOMPARE(f->Table.State(), State::Browse);
    QCOMPARE(f->Rows(), (QStringList{"1 101 Yes", "2 102 Yes"}));
  }

  // One unit at two seats answers for both on the air: the operator is asked before it is saved.
  void aUnitAtAnotherSeatIsAskedFor() {
    f->Seed({{1, 101, "Yes"}, {2, 102, "Yes"}});
    QVERIFY(f->Show());
    f->Key(Qt::Key_Insert);
    f->Type("3");
    f->Key(Qt::Key_Tab);
    f->Type("101");
    const QString same = QStringLiteral(
        "Delegate unit 101 is at seat 1 already: on the air one unit answers for both seats.");
    // With No, the question (default button 1) is followed by a "Not saved" message and the row
    // stays in Insert; Yes on the next Return saves it.
    f->Dialogs.Push(IdNo);
    f->Key(Qt::Key_Return);
    QTRY_COMPARE(f->Texts(DialogSource::MessageBox),
                 QStringList{same + " Save it at seat 3 as well?"});
    QCOMPARE(f->Dialogs.Requests()[0].Kind, int(MessageQuestion));
    QCOMPARE(f->Dialogs.Requests()[0].DefaultButton, 1);
    QTRY_COMPARE(f->Texts(DialogSource::SystemMessageBox), QStringList{"Not saved: " + same});
    QCOMPARE(f->Table.State(), State::Insert);

    f->Dialogs.Push(IdYes);
    f->Key(Qt::Key_Return);
    QCOMPARE(f->Table.State(), State::Browse);
    QCOMPARE(f->Rows(), (QStringList{"1 101 Yes", "2 102 Yes", "3 101 Yes"}));
    // A change that leaves the unit alone asks nothing.
    const std::size_t asked = f->Dialogs.Requests().size();
    const QPoint mark =
        f->Grid().visualRect(f->Grid().Source().index(2, Column::TestColumn)).center();
    QTest::mouseClick(f->Grid().viewport(), Qt::LeftButton, {}, mark);
    QTest::mouseDClick(f->Grid().viewport(), Qt::LeftButton, {}, mark);
    QCOMPARE(f->Rows(), (QStringList{"1 101 Yes", "2 102 Yes", "3 101 No"}));
    QCOMPARE(f->Dialogs.Requests().size(), asked);
  }

  void doubleClickTogglesTheMark() {
    // Seat 5 starts with an empty mark, which Rows shows as "-"; the first toggle makes it Yes,
    // the second No, and a double-click on the Seat column changes nothing.
    f->Seed({{5, 105, ""}, {6, 106, "Yes"}});
    QVERIFY(f->Show());
    const auto doubleClick = [&](int row, int column) {
      // As the window system delivers one: a press and a release, then the double-click.
      const QPoint at = f->Grid().visualRect(f->Grid().Source().index(row, column)).center();
      QTest::mouseClick(f->Grid().viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(f->Grid().viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(0, Column::TestColumn);
    QCOMPARE(f->Rows(), (QStringList{"5 105 Yes", "6 106 Yes"}));
    doubleClick(0, Column::TestColumn);
    QCOMPARE(f->Rows(), (QStringList{"5 105 No", "6 106 Yes"}));
    doubleClick(1, Column::SeatColumn);
    QCOMPARE(f->Rows(), (QStringList{"5 105 No", "6 106 Yes"}));
    QCOMPARE(f->Table.State(), State::Browse);
  }

  void testNoneAndTestAllMarkEveryRowAndKeepTheCurrentRow_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("mark");
    QTest::newRow("Test none") << "EditDelegateMainMenuTestNone"
                               << "No";
    QTest::newRow("Test all") << "EditDelegateMainMenuTestAll"
                              << "Yes";
  }
  // The button is found by object name; one modelReset for all three rows shows the grid is
  // redrawn once, and the cursor stays on seat 2, grid row 1.
  void testNoneAndTestAllMarkEveryRowAndKeepTheCurrentRow() {
    QFETCH(QString, button);
    QFETCH(QString, mark);
    f->Seed({{1, 101, "Yes"}, {2, 102, "No"}, {3, 103, ""}});
    QVERIFY(f->Show());
    f->GoTo(1, Column::UnitColumn);
    QSignalSpy resets(&f->Grid().Source(), &QAbstractItemModel::modelReset);
    f->Form->findChild<QToolButton*>(button)->click();
    QCOMPARE(f->Rows(), (QStringList{"1 101 " + mark, "2 102 " + mark, "3 103 " + mark}));
    QCOMPARE(f->Table.AsInteger(TestTable::SeatNumber), 2);
    QCOMPARE(GridRow(), 1);
    QCOMPARE(resets.count(), 1);  // drawn once, at the end
    QVERIFY(f->Dialogs.Requests().empty());
  }

  // Every toolbar button is pressed by Alt with its letter, and Tab goes from one to the next on
  // to the grid (in the grid, Tab moves to the next column).
  void theToolbarWorksFromTheKeyboard() {
    f->Seed({{1, 101, "No"}, {2, 102, "No"}});
    QVERIFY(f->Show());
    f->Form->RzToolButton3->setFocus();
    // Tabbing stops when focus is lost, reaches the grid, or comes back to a widget already
    // reached, so a cycle that skips the grid cannot loop forever.
    QList<QWidget*> reached;
    while (QApplication::focusWidget() && !reached.contains(QApplication::focusWidget()) &&
           QApplication::focusWidget() != &f->Grid()) {
      reached << QApplication::focusWidget();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), &f->Grid());
    for (QToolButton* b : f->Form->RzToolbar1->findChildren<QToolButton*>())
      if (b->isEnabled() && b->isVisible())
        QVERIFY2(reached.contains(b), qPrintable(b->objectName() + " is not in the tab chain"));

    const struct {
      QToolButton* Button;
      Qt::Key Letter;
    } buttons[] = {{f->Form->RzToolButton3, Qt::Key_X},
                   {f->Form->EditDelegateMainMenuDeleteRecord, Qt::Key_D},
                   {f->Form->EditDelegateMainMenuClearTable, Qt::Key_C},
                   {f->Form->EditDelegateMainMenuAddSeatingList, Qt::Key_A},
                   {f->Form->AutoAddButton, Qt::Key_R},
                   {f->Form->EditDelegateMainMenuTestNone, Qt::Key_N},
                   {f->Form->EditDelegateMainMenuTestAll, Qt::Key_T},
                   {f->Form->EditDelegateMainMenuTestWeakAndFail, Qt::Key_W}};
    // Each button's shortcut must be Alt with its letter; Alt+T from the grid then triggers Test
    // all, polled with QTRY because the shortcut is handled through the event loop.
    for (const auto& b : buttons)
      QCOMPARE(b.Button->shortcut(), QKeySequence(Qt::AltModifier | b.Letter));
    f->Grid().setFocus();
    QTest::keyClick(&f->Grid(), Qt::Key_T, Qt::AltModifier);
    QTRY_COMPARE(f->Rows(), (QStringList{"1 101 Yes", "2 102 Yes"}));
  }

  // "Test Weak and Fail" marks the seats whose last verdict in the history needs a test and
  // unmarks the others; without a history every seat is Not tested; an archive that cannot be
  // read is said and changes nothing.
  void testWeakAndFailMarksTheSeatsThatStillNeedATest() {
    f->Seed({{1, 101, "Yes"}, {2, 102, "No"}, {3, 103, "Yes"}, {4, 104, "No"}, {5, 105, "Yes"}});
    QVERIFY(f->Show());
    // With no history set, every seat is marked Yes, so rows 2 and 4 change from No.
    f->Form->EditDelegateMainMenuTestWeakAndFail->click();
    QCOMPARE(f->Rows(),
             (QStringList{"1 101 Yes", "2 102 Yes", "3 103 Yes", "4 104 Yes", "5 105 Yes"}));
    QTemporaryDir folder;
    TestHistory history;
    QVERIFY(history.Open(QFile::encodeName(folder.filePath("h.sqlite")).toStdString()));
    using namespace test;
    // In the archived test, a strong level gives No; a weak level, a unit that never answered and
    // a unit not reached give Yes, as the expected rows show.
    QVERIFY(
        history
            .Archive(TestOf({MeasuredUnit(1, 101, StrongLevel), MeasuredUnit(2, 102, WeakLevel),
                             MeasuredUnit(3, 103, NeverAnswered), MeasuredUnit(4, 104, NotReached),
                             MeasuredUnit(5, 105, StrongLevel)},
                            1, true))
            .empty());
    f->Form->SetHistory(&history);
    f->GoTo(2, Column::UnitColumn);
    f->Form->EditDelegateMainMenuTestWeakAndFail->click();
    QCOMPARE(f->Rows(),
             (QStringList{"1 101 No", "2 102 Yes", "3 103 Yes", "4 104 Yes", "5 105 No"}));
    QCOMPARE(GridRow(), 2);
    QVERIFY(f->Dialogs.Requests().empty());

    QFile foreign(folder.filePath("foreign.sqlite"));
    QVERIFY(foreign.open(QIODevice::WriteOnly) && foreign.write("not an archive") > 0);
    foreign.close();
    TestHistory unreadable;
    QVERIFY(!unreadable.Open(QFile::encodeName(foreign.fileName()).toStdString()));
    f->Form->SetHistory(&unreadable);
    // Test all first sets every mark to Yes, so any change from the failed Weak and Fail would
    // show; its one dialog carries the history's own error text.
    f->Form->EditDelegateMainMenuTestAll->click();
    f->Form->EditDelegateMainMenuTestWeakAndFail->click();
    // The form is cleared of the history before `unreadable` and `history` go out of scope, since
    // the form lives on until cleanup.
    f->Form->SetHistory(nullptr);
    QCOMPARE(f->Dialogs.Requests().size(), std::size_t{1});
    QCOMPARE(f->Dialogs.Requests()[0].Text, QString::fromStdString(unreadable.ErrorText()));
    QCOMPARE(f->Rows(),
             (QStringList{"1 101 Yes", "2 102 Yes", "3 103 Yes", "4 104 Yes", "5 105 Yes"}));
  }

  void clearTableEmptiesOnlyOnYes() {
    f->Seed({{1, 101, "Yes"}, {2, 102, "No"}});
    QVERIFY(f->Show());
    // With No both rows stay; the question is yes/no with default button 1. With Yes the table and
    // the model empty and the row buttons turn off.
    f->Dialogs.Push(IdNo);
    f->Form->EditDelegateMainMenuClearTable->click();
    QCOMPARE(f->Rows().size(), 2);
    const DialogRequest asked = f->Dialogs.Requests().back();
    QCOMPARE(asked.Text, QStringLiteral("Clear test table?"));
    QCOMPARE(asked.Kind, int(MessageQuestion));
    QCOMPARE(asked.Buttons, int(ButtonsYesNo));
    QCOMPARE(asked.DefaultButton, 1);

    f->Dialogs.Push(IdYes);
    f->Form->EditDelegateMainMenuClearTable->click();
    QVERIFY(f->Rows().isEmpty());
    QVERIFY(RowButtonsEnabled(false));
    QCOMPARE(f->Grid().Source().rowCount(), 0);
  }

  void theHelpLineAndTheButtonsFollowTheModeAndTheFocus_data() {
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("gridFocused");
    QTest::newRow("editing, grid focused") << false << true;
    QTest::newRow("editing, focus elsewhere") << false << false;
    QTest::newRow("remote registration") << true << true;
  }
  void theHelpLineAndTheButtonsFollowTheModeAndTheFocus() {
    QFETCH(bool, remote);
    QFETCH(bool, gridFocused);
    f->Seed({{1, 101, "Yes"}});
    QVERIFY(f->Show());
    // The flag is written straight to the atomic the form was given, and UpdateEditorControls is
    // called so the form reads it.
    f->CuContactEstablished = remote;
    f->Form->UpdateEditorControls();
    if (!gridFocused) f->Grid().clearFocus();
    // The help line is 20 high and shown just when editing with the grid focused; the registration
    // panel is 43 high and shown just in remote mode.
    const bool help = !remote && gridFocused;
    QCOMPARE(f->Form->TableHelpRzPanel->height(), help ? 20 : 0);
    QCOMPARE(f->Form->TableHelpRzPanel->isVisible(), help);
    QCOMPARE(f->Form->EditDelegateMainMenuAddSeatingList->isEnabled(), !remote);
    QVERIFY(RowButtonsEnabled(!remote));
    QCOMPARE(f->Form->AutoAddingRzPanel->height(), remote ? 43 : 0);
    QCOMPARE(f->Form->AutoAddingRzPanel->isVisible(), remote);

    // Back into the grid, the help line returns outside the registration mode.
    f->Grid().setFocus();
    QCOMPARE(f->Form->TableHelpRzPanel->isVisible(), !remote);
  }

  void theColumnsShareTheGridWidth_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("smallest") << 0;
    QTest::newRow("wide") << 800;
  }
  void theColumnsShareTheGridWidth() {
    QFETCH(int, width);
    QVERIFY(f->Show());
    // Width 0 relies on the form's minimum size keeping the grid wide enough for a positive share.
    f->Form->resize(width, 339);
    QApplication::processEvents();
    // 48 is taken from the grid width and the rest split in three; a grid 600 wide gives 184 per
    // column.
    const int expected = (f->Grid().width() - 48) / 3;
    QVERIFY(expected > 0);
    for (int c = 0; c < TestTableDS::ColumnCount; ++c) QCOMPARE(f->Grid().columnWidth(c), expected);
  }

  void hidingSavesThePendingRowOrDropsIt_data() {
    QTest::addColumn<QString>("seat");
    QTest::addColumn<QStringList>("rowsAfter");
    QTest::addColumn<QStringList>("messages");
    // Seat 9 alone saves as "9 - Yes": no unit, and the default mark; an empty seat is refused
    // with its message and the row is dropped.
    QTest::newRow("saved") << "9" << QStringList{"1 101 Yes", "9 - Yes"} << QStringList();
    QTest::newRow("refused") << "" << QStringList{"1 101 Yes"}
                             << QStringList{"Field 'SeatNumber' must have a value"};
  }
  void hidingSavesThePendingRowOrDropsIt() {
    QFETCH(QString, seat);
    f->Seed({{1, 101, "Yes"}});
    QVERIFY(f->Show());
    f->Key(Qt::Key_Insert);
    // Closing while the seat is still in the editor tests that hiding commits or drops the pending
    // row.
    f->Type(seat);  // still in the cell's editor
    f->Form->close();
    QCOMPARE(f->Table.State(), State::Browse);
    QTEST(f->Texts(DialogSource::SystemMessageBox), "messages");
    // On disk, not only in the table's memory.
    QVERIFY(f->Table.Close());
    QVERIFY(f->Table.Open(f->TableFile, true));
    QTEST(f->Rows(), "rowsAfter");
  }

  void theWindowWorksWithoutAnOpenTable() {
    // The table is closed before Show, so the grid has no rows and the row buttons stay off.
    QVERIFY(f->Table.Close());
    QVERIFY(f->Show());
    f->Form->UpdateEditorControls();
    QCOMPARE(f->Grid().Source().rowCount(), 0);
    QVERIFY(RowButtonsEnabled(false));
    f->Key(Qt::Key_Insert);
    QTRY_COMPARE(f->Texts(DialogSource::SystemMessageBox),
                 QStringList{"The test table is not open"});
    // Return, Escape and closing add no dialog: the one request is the Insert refusal.
    f->Key(Qt::Key_Return);
    f->Key(Qt::Key_Escape);
    f->Form->close();
    QCOMPARE(f->Dialogs.Requests().size(), std::size_t{1});
  }
};

}  // namespace vl

VL_QTEST_MAIN(vl::EditorTest)
#include "EditorTest.moc"
