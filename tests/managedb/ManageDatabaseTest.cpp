// The sibling program's database lists as files on disk, the entries made from them, and the
// "Select database" dialog driven as a person would drive it.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringEncoder>
#include <QtTest>
#include <memory>

#include "ManageDatabase.h"
#include "Regstri.h"
#include "SandboxedQtTest.h"
#include "SettingsSandbox.h"

namespace vl {

namespace {

// Encodes the text in the given UTF-16 byte order with a leading byte-order mark, the form a list
// file takes when it is written as UTF-16.
QByteArray Utf16WithBom(const QString& text, QStringConverter::Encoding encoding) {
  QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
  return encoder(text);
}

// Creates any missing parent folders, then writes the bytes exactly as given, with no text-mode
// translation, so the line-break and encoding cases reach the reader unchanged.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QVERIFY(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

// Before each test function, a fresh settings sandbox is set up, the list state is deliberately
// made stale, and a hidden dialog is created over a 640x480 main window. The private helpers then
// put lists in place and drive the dialog with real mouse and key events on its list box.
class ManageDatabaseTest : public QObject {
  Q_OBJECT

 private slots:
  // The dialog is built here, before any test has set its lists; the tests change the members
  // afterwards and expect the dialog to see the change at its next showing.
  void init() {
    sandbox = std::make_unique<test::SettingsSandbox>();
    folder = AppDataFolder() + QStringLiteral("/Vantrel/VLDB");
    folder3 = AppDataFolder() + QStringLiteral("/Vantrel/VLDB3");
    // What a previous loading left behind must not survive the next one.
    list = list3 = {QStringLiteral("stale")};
    // Neither 7 nor a loaded third list is an outcome the loader gives in these cases, so a loader
    // that leaves them untouched fails startUpLoadingPicksTheLists.
    listVersion = 7;
    list3Loaded = true;
    mainWindow = std::make_unique<QWidget>();
    mainWindow->setGeometry(100, 100, 640, 480);
    // The form is never deleted here; it goes with its owner when cleanup resets mainWindow.
    form = new TManageDatabaseForm(mainWindow.get(), Lists());
  }

  // The window, and the dialog with it, go before the sandbox is taken down.
  void cleanup() {
    mainWindow.reset();
    sandbox.reset();
  }

  // Each row gives a file's raw bytes and the lines expected back. For example, "a\r\n\r\nb\r\n"
  // gives three lines: the empty one counts, but the final break adds no empty fourth.
  void listFilesAreDecodedAndSplit_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    const QStringList pair{QStringLiteral("Main hall"), QStringLiteral("\\Conf1")};
    QTest::newRow("LF") << QByteArray("Main hall\n\\Conf1\n") << pair;
    QTest::newRow("CR LF") << QByteArray("Main hall\r\n\\Conf1\r\n") << pair;
    QTest::newRow("lone CR, no final break") << QByteArray("Main hall\r\\Conf1") << pair;
    QTest::newRow("empty lines count") << QByteArray("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"};
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("UTF-8") << QByteArray("Sal\xC3\xA9 \xE2\x82\xAC\r\n")
                           << QStringList{QStringLiteral(u"Salé €")};
    QTest::newRow("UTF-8 with BOM")
        << QByteArray("\xEF\xBB\xBFSal\xC3\xA9\r\nx") << QStringList{QStringLiteral(u"Salé"), "x"};
    QTest::newRow("Windows-1252") << QByteArray("Sal\xE9 \x80 \x92\x8A\x9F\x81\r\n\\Conf1\r\n")
                                  << QStringList{QStringLiteral(u"Salé € ’ŠŸ\u0081"), "\\Conf1"};
    // One byte that is not UTF-8 makes the whole file Windows-1252, not just its line.
    QTest::newRow("mostly UTF-8") << QByteArray("\xC3\xA9\r\n\xE9\r\n")
                                  << QStringList{QStringLiteral(u"Ã©"), QStringLiteral(u"é")};
    // The same text in both UTF-16 byte orders must decode to the same two lines.
    const QString text = QStringLiteral(u"Salé €\r\n\\Conf1\r\n");
    const QStringList decoded{QStringLiteral(u"Salé €"), "\\Conf1"};
    QTest::newRow("UTF-16 LE with BOM") << Utf16WithBom(text, QStringConverter::Utf16LE) << decoded;
    QTest::newRow("UTF-16 BE with BOM") << Utf16WithBom(text, QStringConverter::Utf16BE) << decoded;
  }
  // Each row's bytes are written as vldbconf2 in the first control folder and read back through
  // ReadListFile.
  void listFilesAreDecodedAndSplit() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    const QString path = folder + QStringLiteral("/vldbconf2");
    WriteFile(path, bytes);
    QCOMPARE(ReadListFile(path), lines);
  }

  // The version is 2 when vldbconf2 is read, 1 when only vldbconf is, and 0 when neither is. The
  // second folder is read only from vldbconf2, and finding it is what sets loaded3.
  void startUpLoadingPicksTheLists_data() {
    QTest::addColumn<QStringList>("files");  // under Vantrel/; a name ending in '/' is a folder
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("expectedList");
    QTest::addColumn<bool>("loaded3");
    QTest::addColumn<QStringList>("expectedList3");
    const QStringList one{"One", "/srv/one"}, two{"Two", "\\two"}, three{"Three", "\\three"};
    QTest::newRow("no folders") << QStringList() << 0 << QStringList() << false << QStringList();
    QTest::newRow("folders without lists")
        << QStringList{"VLDB/", "VLDB3/"} << 0 << QStringList() << false << QStringList();
    QTest::newRow("vldbconf") << QStringList{"VLDB/vldbconf"} << 1 << one << false << QStringList();
    QTest::newRow("vldbconf2 wins over vldbconf")
        << QStringList{"VLDB/vldbconf", "VLDB/vldbconf2"} << 2 << two << false << QStringList();
    QTest::newRow("a folder named vldbconf2 is no list")
        << QStringList{"VLDB/vldbconf2/", "VLDB/vldbconf", "VLDB3/vldbconf2/"} << 1 << one << false
        << QStringList();
    QTest::newRow("VLDB3 only") << QStringList{"VLDB3/vldbconf2"} << 0 << QStringList() << true
                                << three;
    QTest::newRow("vldbconf in VLDB3 is not read")
        << QStringList{"VLDB3/vldbconf"} << 0 << QStringList() << false << QStringList();
    QTest::newRow("VLDB is a file")
        << QStringList{"VLDB"} << 0 << QStringList() << false << QStringList();
  }
  // The content depends on the name: vldbconf gets One, vldbconf2 gets Two, and every other file
  // gets Three. So in the "VLDB is a file" row, a file holding Three sits where the folder should
  // be, and nothing must load.
  void startUpLoadingPicksTheLists() {
    QFETCH(QStringList, files);
    for (const QString& name : files) {
      const QString path = AppDataFolder() + QStringLiteral("/Vantrel/") + name;
      if (name.endsWith(u'/')) {
        QVERIFY(QDir().mkpath(path));
        continue;
      }
      const QByteArray content = name == u"VLDB/vldbconf"    ? "One\r\n/srv/one\r\n"
                                 : name == u"VLDB/vldbconf2" ? "Two\r\n\\two\r\n"
                                                             : "Three\r\n\\three\r\n";
      WriteFile(path, content);
    }
    // The loader's results are read back from the test's members, which init filled with stale
    // values.
    LoadControlDatabaseLists(Lists());
    QTEST(listVersion, "version");
    QTEST(list, "expectedList");
    QTEST(list3Loaded, "loaded3");
    QTEST(list3, "expectedList3");
  }

  // Each row gives both lists and the version, and expects the entry texts, their folders and how
  // many entries come from the first list.
  void entriesAndTheirFolders_data() {
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("third");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("folders");  // "@" stands for VLDB, "@3" for VLDB3
    QTest::addColumn<int>("firstListCount");
    QTest::newRow("two in VLDB, one in VLDB3")
        << QStringList{"Main hall", "\\Conf1", "Annex", "\\Conf2"} << 2
        << QStringList{"New hall", "\\Db3"}
        << QStringList{"(2) - Main hall", "(2) - Annex", "(3) - New hall"}
        << QStringList{"@/Conf1", "@/Conf2", "@3/Db3"} << 2;
    // In vldbconf the second line is the folder itself. Backslashes become slashes and a trailing
    // one is dropped, so "\srv\vc\Old 2\" gives "/srv/vc/Old 2", and the label takes the "(1) - "
    // prefix.
    QTest::newRow("vldbconf names the folder itself")
        << QStringList{"Old", "/srv/vc/Old", "Old 2", "\\srv\\vc\\Old 2\\"} << 1 << QStringList()
        << QStringList{"(1) - Old", "(1) - Old 2"} << QStringList{"/srv/vc/Old", "/srv/vc/Old 2"}
        << 2;
    // "B" and "D" have no location line, so each list offers one entry and the first list counts
    // 1.
    QTest::newRow("an unpaired last line is not offered")
        << QStringList{"A", "\\a", "B"} << 2 << QStringList{"C", "\\c", "D"}
        << QStringList{"(2) - A", "(3) - C"} << QStringList{"@/a", "@3/c"} << 1;
    // The leading space is kept, giving a double space after the dash, and the percent signs are
    // not filled in.
    QTest::newRow("names stand as they are")
        << QStringList{" 50% hall %1", "\\c"} << 2 << QStringList()
        << QStringList{"(2) -  50% hall %1"} << QStringList{"@/c"} << 1;
    // Out of its control folder, or relative to wherever the program runs: not offered.
    QTest::newRow("unusable locations")
        << QStringList{"Up", "\\..\\..\\etc", "Beside", "X", "Inside", "\\sub\\..\\ok"} << 2
        << QStringList{"Up3", "\\..\\VLDB\\a"} << QStringList{"(2) - Inside"} << QStringList{"@/ok"}
        << 1;
    // Neither a drive-letter path nor a bare name is offered from vldbconf, which leaves no
    // entries and a first-list count of 0.
    QTest::newRow("relative vldbconf location")
        << QStringList{"Drive", "C:\\VC\\Data", "Bare", "Data"} << 1 << QStringList()
        << QStringList() << QStringList() << 0;
    QTest::newRow("no lists") << QStringList() << 0 << QStringList() << QStringList()
                              << QStringList() << 0;
  }
  // The entries are checked as DatabaseEntries builds them, then as the dialog lists them.
  void entriesAndTheirFolders() {
    QFETCH(QStringList, first);
    QFETCH(int, version);
    QFETCH(QStringList, third);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, folders);
    UseLists(first, version, third);
    QStringList seenTexts, seenFolders;
    for (const DatabaseEntry& entry : DatabaseEntries(Lists())) {
      seenTexts << entry.Text;
      seenFolders << entry.Folder;
    }
    // For example, "@3/Db3" becomes folder3 + "/Db3" and "@/Conf1" becomes folder + "/Conf1".
    for (QString& expected : folders) {
      if (expected.startsWith(QStringLiteral("@3")))
        expected = folder3 + expected.mid(2);
      else if (expected.startsWith(u'@'))
        expected = folder + expected.mid(1);
    }
    QCOMPARE(seenTexts, texts);
    QCOMPARE(seenFolders, folders);

    // The dialog offers the same entries, those of the first list counted.
    Open();
    // The texts are read row by row from what the list box actually shows.
    QStringList shown;
    for (int row = 0; row < form->AvailableDatabasesListBox->count(); ++row)
      shown << form->AvailableDatabasesListBox->item(row)->text();
    QCOMPARE(shown, texts);
    QTEST(form->FirstListCount, "firstListCount");
  }

  // The dialog has a fixed 292x200 size, no close, minimise or maximise buttons, and is centred
  // over the main window to within 2 pixels.
  void layoutAndTexts() {
    Open();
    QCOMPARE(form->windowTitle(), QStringLiteral("Select database"));
    QCOMPARE(form->size(), QSize(292, 200));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(!(form->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(form->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(form->AvailableDatabasesLabel->text(), QStringLiteral("Available databases:"));
    QCOMPARE(form->AvailableDatabasesLabel->pos(), QPoint(8, 4));
    QCOMPARE(form->AvailableDatabasesListBox->geometry(), QRect(8, 21, 275, 108));
    QCOMPARE(form->AvailableDatabasesListBox->toolTip(),
             QStringLiteral("Select the database to import\nfrom and click Close"));
    QCOMPARE(form->OKButton->text(), QStringLiteral("OK"));
    QCOMPARE(form->OKButton->geometry(), QRect(128, 165, 75, 25));
    QCOMPARE(form->CancelButton->text(), QStringLiteral("Cancel"));
    QCOMPARE(form->CancelButton->geometry(), QRect(208, 165, 75, 25));
    // Centred on the main window.
    QVERIFY(
        (form->frameGeometry().center() - mainWindow->frameGeometry().center()).manhattanLength() <=
        2);
  }

  // Three rows taken three ways make nine data rows, named like "entry 2, Enter". Only row 2 comes
  // from the second folder.
  void okYieldsTheChosenFolder_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");  // relative to Vantrel/
    const char* ways[] = {"OK", "Enter", "double-click"};
    const char* folders[] = {"VLDB/Conf1", "VLDB/Conf2", "VLDB3/Db3"};
    for (int row = 0; row < 3; ++row)
      for (const char* how : ways)
        QTest::addRow("entry %d, %s", row, how)
            << row << QString::fromLatin1(how) << QString::fromLatin1(folders[row]);
  }
  // Whichever way the entry is chosen, the dialog must hide, report Accepted and yield the
  // absolute folder under the application data folder.
  void okYieldsTheChosenFolder() {
    QFETCH(int, row);
    QFETCH(QString, how);
    QFETCH(QString, expected);
    UseTwoPlusOne();
    Open();
    QCOMPARE(form->FirstListCount, 2);
    QVERIFY(form->OKButton->isEnabled());
    // The double-click case clicks no row first; the double-click alone must both choose the entry
    // and accept it.
    if (how == u"double-click") {
      DoubleClick(RowCentre(row));
    } else {
      ClickRow(row);
      if (how == u"OK")
        QTest::mouseClick(form->OKButton, Qt::LeftButton);
      else
        QTest::keyClick(form->AvailableDatabasesListBox, Qt::Key_Return);
    }
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), int(QDialog::Accepted));
    QCOMPARE(form->SelectedDatabaseFolder,
             AppDataFolder() + QStringLiteral("/Vantrel/") + expected);
  }

  void cancelYieldsNothing_data() {
    QTest::addColumn<QString>("how");
    for (const char* how : {"Cancel", "Escape", "window close"})
      QTest::newRow(how) << QString::fromLatin1(how);
  }
  // An OK comes first, so SelectedDatabaseFolder is non-empty; each way of cancelling must then
  // clear it, even with the third row chosen.
  void cancelYieldsNothing() {
    QFETCH(QString, how);
    UseTwoPlusOne();
    // An earlier OK's folder does not linger.
    Open();
    // No row is clicked, so OK takes the entry that is current when the dialog shows.
    QTest::mouseClick(form->OKButton, Qt::LeftButton);
    QVERIFY(!form->SelectedDatabaseFolder.isEmpty());

    Open();
    ClickRow(2);
    if (how == u"Cancel")
      QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    else if (how == u"Escape")
      QTest::keyClick(form->AvailableDatabasesListBox, Qt::Key_Escape);
    else
      form->close();
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), int(QDialog::Rejected));
    QCOMPARE(form->SelectedDatabaseFolder, QString());
  }

  // With no list files in the sandbox the loader leaves both lists empty. Enter and a double-click
  // on the empty box must not accept; only Cancel closes the dialog.
  void withoutListsOnlyCancelCloses() {
    LoadControlDatabaseLists(Lists());
    Open();
    QCOMPARE(form->AvailableDatabasesListBox->count(), 0);
    QVERIFY(!form->OKButton->isEnabled());
    QTest::keyClick(form->AvailableDatabasesListBox, Qt::Key_Return);
    // This point lies inside the empty viewport, where there is no row.
    DoubleClick(QPoint(20, 10));
    QVERIFY(form->isVisible());
    QTest::mouseClick(form->CancelButton, Qt::LeftButton);
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), int(QDialog::Rejected));
    QCOMPARE(form->SelectedDatabaseFolder, QString());
  }

  // Reopening resets everything: the current row goes back to 0 with a single selection, focus
  // returns to the list, and a plain OK takes Conf1.
  void eachShowingStartsAfresh() {
    UseTwoPlusOne();
    Open();
    ClickRow(2);
    QTest::mouseClick(form->CancelButton, Qt::LeftButton);

    // A list of the main window changed meanwhile; the dialog reads it at the next showing.
    list3 = {QStringLiteral("Other hall"), QStringLiteral("\\Other")};
    Open();
    QCOMPARE(form->AvailableDatabasesListBox->count(), 3);
    QCOMPARE(form->AvailableDatabasesListBox->currentRow(), 0);
    QCOMPARE(form->AvailableDatabasesListBox->selectedItems().size(), 1);
    QCOMPARE(form->AvailableDatabasesListBox->item(2)->text(), QStringLiteral("(3) - Other hall"));
    QCOMPARE(form->focusWidget(), form->AvailableDatabasesListBox);
    QTest::mouseClick(form->OKButton, Qt::LeftButton);
    QCOMPARE(form->SelectedDatabaseFolder, folder + QStringLiteral("/Conf1"));
  }

  void theChosenEntryStaysMarked() {
    UseTwoPlusOne();
    Open();
    ClickRow(1);
    // A Ctrl-click on the chosen row would clear it in a multi-selection list; here the row must
    // stay the only one selected.
    ClickRow(1, Qt::ControlModifier);
    QCOMPARE(form->AvailableDatabasesListBox->selectedItems(),
             QList<QListWidgetItem*>{form->AvailableDatabasesListBox->item(1)});
    QTest::mouseClick(form->OKButton, Qt::LeftButton);
    QCOMPARE(form->SelectedDatabaseFolder, folder + QStringLiteral("/Conf2"));
  }

 private:
  // The members are bundled in the order the loader, the dialog and DatabaseEntries all take them.
  ControlDatabaseLists Lists() { return {folder, folder3, list, listVersion, list3, list3Loaded}; }

  // list3Loaded follows whether the third list has content, so an empty list stands for a second
  // folder that was never loaded.
  void UseLists(const QStringList& first, int version, const QStringList& third) {
    list = first;
    listVersion = version;
    list3 = third;
    list3Loaded = !third.isEmpty();
  }

  // Two databases in VLDB's list, one in VLDB3's.
  void UseTwoPlusOne() {
    UseLists({"Main hall", "\\Conf1", "Annex", "\\Conf2"}, 2, {"New hall", "\\Db3"});
  }

  void Open() {
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
  }

  // The centre is in viewport coordinates, which is what mouse events sent to the viewport expect.
  QPoint RowCentre(int row) const {
    QListWidget* box = form->AvailableDatabasesListBox;
    return box->visualItemRect(box->item(row)).center();
  }

  // The click goes to the viewport, which receives the list box's mouse events, and it must make
  // the row current without closing the dialog.
  void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(form->AvailableDatabasesListBox->viewport(), Qt::LeftButton, modifiers,
                      RowCentre(row));
    QCOMPARE(form->AvailableDatabasesListBox->currentRow(), row);
    QVERIFY2(form->isVisible(), "a single click chooses, it does not close");
  }

  // The events of a real double-click; QTest::mouseDClick alone sends only the last press.
  void DoubleClick(QPoint at) {
    QWidget* viewport = form->AvailableDatabasesListBox->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
  }

  // Recreated by init and dropped by cleanup, so each test function gets its own settings and data
  // folders.
  std::unique_ptr<test::SettingsSandbox> sandbox;
  QString folder, folder3;
  QStringList list, list3;
  // These defaults are overwritten by init before every test function.
  int listVersion = 0;
  bool list3Loaded = false;
  std::unique_ptr<QWidget> mainWindow;
  TManageDatabaseForm* form = nullptr;
};

}  // namespace vl

VL_QTEST_MAIN(vl::ManageDatabaseTest)
#include "ManageDatabaseTest.moc"
