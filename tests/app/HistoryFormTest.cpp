// The window's history dialog over an archive of made-up tests (list, open, compare, print and
// export, delete) and from the main window's File menu against the simulated CU. The test
// functions share one process, each in an emptied sandbox and archive folder.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include "Dialogs.h"
#include "HistoryFixture.h"
#include "HistoryForm.h"
#include "HistoryReport.h"
#include "LevelFormat.h"
#include "OurMessageBox.h"
#include "Regstri.h"
#include "ReportFixture.h"
#include "ResultGridModel.h"
#include "RoomLayout.h"
#include "SteadySite.h"
#include "WindowFixture.h"

namespace vl {

namespace {

// A picture of `w` for a person to look at, when VL_SHOTS_DIR names a folder.
void Shot(QWidget& w, const char* name) {
  if (!qEnvironmentVariableIsEmpty("VL_SHOTS_DIR"))
    w.grab().save(qEnvironmentVariable("VL_SHOTS_DIR") + "/" + name + ".png");
}

QStringList RowTexts(const QTableWidget& list, int row) {
  QStringList texts;
  for (int c = 0; c < list.columnCount(); ++c)
    texts << (list.item(row, c) ? list.item(row, c)->text() : QString());
  return texts;
}

QStringList Titles(const QAbstractItemModel& model) {
  QStringList titles;
  for (int c = 0; c < model.columnCount(); ++c)
    titles << model.headerData(c, Qt::Horizontal).toString();
  return titles;
}

#ifdef _WIN32
bool StartsWith(const QString& file, const QByteArray& head) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) && f.read(head.size()) == head;
}
#endif

QPushButton* Button(const QWidget& w, const QString& text) {
  for (QPushButton* b : w.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Selects the list's rows of these tests, in this order.
void Select(THistoryForm& form, const std::vector<std::int64_t>& ids) {
  auto* list = form.findChild<QTableWidget*>("HistoryList");
  list->clearSelection();
  for (std::int64_t id : ids)
    for (int r = 0; r < list->rowCount(); ++r)
      if (form.Tests()[static_cast<std::size_t>(r)].Id == id)
        list->selectionModel()->select(list->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Which of Open, Compare, Print..., Export, Delete... are enabled: "OCPED" with "-" for off.
QString EnabledButtons(const THistoryForm& form) {
  QString shown;
  for (const char* text : {"&Open", "&Compare", "&Print...", "&Export", "&Delete..."}) {
    const QPushButton* b = Button(form, text);
    shown += b && b->isEnabled() ? QChar(text[1]) : QChar('-');
  }
  return shown;
}

}  // namespace

class HistoryFormTest : public QObject {
  Q_OBJECT

 public:
  HistoryFormTest() {
    SetDialogScript([this](const DialogRequest& r) {
      dialogs.push_back(r);
      return answer;
    });
  }

 private:
  std::vector<DialogRequest> dialogs;
  int answer = IdYes;
  QTemporaryDir folder;
  TestHistory history;
  QPrinter printer;

  // The archive in a fresh folder, holding `tests` kept in this order; their ids are set.
  bool Keep(std::vector<ArchivedTest*> tests) {
    if (!history.Open(folder.filePath("TestHistory.sqlite").toStdString())) return false;
    for (ArchivedTest* t : tests)
      if (!history.Archive(*t, &t->Id).empty()) return false;
    return true;
  }

  // Runs `body` in the main window, then closes the window whatever the body found.
  static void InWindow(const std::function<void(TMainForm&)>& body) {
    bool ran = false;
    test::RunWindow({}, [&](TMainForm& w) {
      ran = true;
      body(w);
      test::CloseSoon(w);
    });
    QVERIFY2(ran, "the main window never started");
  }

  static std::unique_ptr<SettingsStore> Settings() { return OpenProgramKey(); }

 private slots:
  void init() {
    test::ClearSandbox();
    history.Close();
    test::EmptyFolder(folder.path());
    dialogs.clear();
    answer = IdYes;
  }

  // Newest first by when they ended, whatever order they were kept in; one line of counts each;
  // the buttons follow how many are selected.
  void theListShowsEveryTestNewestFirst() {
    ArchivedTest a = test::MadeTest(3, 2, 11111111), b = test::MadeTest(5, 2, 22222222),
                 c = test::MadeTest(0, 0, 33333333);
    c.RunState = TestFailed;
    QVERIFY(Keep({&b, &c, &a}));
    const auto settings = Settings();
    QVERIFY(settings);
    THistoryForm form(nullptr, history, *settings, printer);
    const auto* list = form.findChild<QTableWidget*>("HistoryList");
    QCOMPARE(Titles(*list->model()), QStringList({"Test", "Date", "CU serial", "Units", "State",
                                                  "Pass", "Weak", "Fail", "Not tested"}));
    QCOMPARE(list->rowCount(), 3);
    const auto line = [](const ArchivedTest& t, const char* counts) {
      return QStringList({QString::number(t.Id), HistoryDateText(t.StartedAt),
                          QString::number(t.Identity.CuSerialNumber),
                          QString::number(t.Units.size()),
                          t.RunState == TestDone ? "Test done" : "Test failed"}) +
             QString(counts).split(' ');
    };
    // The made-up verdicts go Pass, Weak, Fail, Not tested seat after seat.
    QCOMPARE(RowTexts(*list, 0), line(c, "0 0 0 0"));
    QCOMPARE(RowTexts(*list, 1), line(b, "2 1 1 1"));
    QCOMPARE(RowTexts(*list, 2), line(a, "1 1 1 0"));

    QCOMPARE(EnabledButtons(form), QString("-----"));
    Select(form, {b.Id});
    QCOMPARE(EnabledButtons(form), QString("O-PED"));
    Select(form, {b.Id, a.Id});
    QCOMPARE(EnabledButtons(form), QString("-C--D"));
    Select(form, {a.Id, b.Id, c.Id});
    QCOMPARE(EnabledButtons(form), QString("----D"));

    // A test kept meanwhile (by the other program) is listed on Reload; the selection stays.
    ArchivedTest d = test::MadeTest(1, 1, 44444444);
    QVERIFY(history.Archive(d, &d.Id).empty());
    form.Reload();
    QCOMPARE(list->rowCount(), 4);
    QCOMPARE(RowTexts(*list, 0), line(d, "1 0 0 0"));
    QCOMPARE(list->selectionModel()->selectedRows().size(), 3);
    Shot(form, "history-list");
  }

  // Open shows the test in the result grid's own model, texts and verdict colours, read-only,
  // with what the grid does not show above it.
  void anOpenedTestShowsItsRowsReadOnlyInTheGridsLayout() {
    ArchivedTest t = test::MadeTest(4, 2, 12345678);
    t.Settings.Raw = false;
    t.Units[1].Row.DelegateUnitID = 4242;
    QVERIFY(Keep({&t}));
    const auto settings = Settings();
    QVERIFY(settings);
    THistoryForm form(nullptr, history, *settings, printer);
    Select(form, {t.Id});
    Button(form, "&Open")->click();
    QDialog* opened = form.OpenedTest();
    QVERIFY(opened && opened->isVisible());
    QCOMPARE(opened->windowTitle(),
             QString("Test %1 of %2").arg(t.Id).arg(HistoryDateText(t.StartedAt)));
    const auto* grid = opened->findChild<QTableView*>("ArchivedTestGrid");
    QVERIFY(grid);
    const auto* model = qobject_cast<const ResultGridModel*>(grid->model());
    QVERIFY(model);
    QCOMPARE(Titles(*model), ResultGridModel::Titles());
    QCOMPARE(model->rowCount(), 4);
    for (int r = 0; r < 4; ++r) {
      const ArchivedUnit& u = t.Units[static_cast<std::size_t>(r)];
      for (int c = 0; c < 12; ++c)
        QCOMPARE(model->index(r, c).data().toString(),
                 QString::fromStdString(GridCellText(u.Row, c, false, true, true)));
      const QModelIndex verdict = model->index(r, ResultGridModel::VerdictColumn);
      QCOMPARE(verdict.data().toString(), QString(VerdictText(u.Verdict)));
      QCOMPARE(verdict.data(Qt::BackgroundRole).value<QBrush>().color(),
               VerdictBackColour(u.Verdict));
      QCOMPARE(verdict.data(Qt::ToolTipRole).toString(),
               r == 0 ? QString() : QString("CU audio 2: 12 uV, margin 4.0 dB\nbattery 4.41 V"));
      QVERIFY(!(model->flags(verdict) & Qt::ItemIsEditable));
    }
    QCOMPARE(model->index(1, 1).data().toString().trimmed(), QString("4242"));
    QVERIFY(model->index(0, 3).data().toString().endsWith("uV"));  // the unit chosen then
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QString header = opened->findChild<QLabel*>()->text();
    for (const QString& part : {QString("Test done"), QString("serial 12345678"),
                                QString("4 units: Pass 1, Weak 1, Fail 1, Not tested 1")})
      QVERIFY2(header.contains(part), qPrintable(header));
    Shot(*opened, "history-opened");
  }

  // From the older test to the newer, whichever is selected first: the verdicts first, a
  // stronger level green, a weaker one red, a change within the noise and an equal one plain,
  // seats of one test marked across the levels.
  void compareColoursEachChangeAndMarksSeatsOfOneTest() {
    ArchivedTest a = test::MadeTest(3, 1, 11111111);
    ArchivedTest b = test::MadeTest(4, 1, 22222222);
    b.Units.erase(b.Units.begin());         // seat 1 only in a, seat 4 only in b
    b.Units[0].Row.CuAudio1.Mean *= 0.75f;  // seat 2 stronger: a lower reading is a higher EMF
    b.Units[0].Row.CuAudio2.Mean += static_cast<float>(VoltsPerStep);  // 0.1 dB weaker: noise
    b.Units[1].Row.CuAudio1.Mean *= 1.5f;                              // seat 3 weaker
    b.Units[1].Verdict = Verdict::Pass;
    QVERIFY(Keep({&a, &b}));
    const auto settings = Settings();
    QVERIFY(settings);
    THistoryForm form(nullptr, history, *settings, printer);
    Select(form, {b.Id, a.Id});
    Button(form, "&Compare")->click();
    QDialog* comparison = form.Comparison();
    QVERIFY(comparison && comparison->isVisible());
    QCOMPARE(comparison->windowTitle(),
             QString("Compare test %1 with test %2").arg(a.Id).arg(b.Id));
    const auto* grid = comparison->findChild<QTableWidget*>("ComparisonGrid");
    QVERIFY(grid);
    QCOMPARE(Titles(*grid->model()), QStringList({"Verdict", "Seat", "Unit", "CU A1", "CU A2",
                                                  "CU A3", "CU D", "DU A", "DU D", "Battery"}));
    QCOMPARE(grid->rowCount(), 4);
    for (int r = 0; r < 4; ++r) QCOMPARE(grid->item(r, 1)->text(), QString::number(r + 1));
    const auto fill = [&](int row, int column) { return grid->item(row, column)->background(); };
    const auto text = [&](int row, int column) { return grid->item(row, column)->text(); };
    QCOMPARE(text(0, 0), QString("Pass -> -"));
    QCOMPARE(text(1, 0), QString("Weak"));
    QCOMPARE(text(2, 0), QString("Fail -> Pass"));
    QCOMPARE(text(3, 0), QString("- -> Not tested"));
    // Seats of one test: which test, across every level.
    for (const auto& [row, id] : {std::pair{0, a.Id}, std::pair{3, b.Id}}) {
      QCOMPARE(text(row, 3), QString("only in test %1").arg(id));
      QCOMPARE(grid->columnSpan(row, 3), 7);
    }
    QVERIFY2(text(1, 3).startsWith('+') && text(1, 3) != "+0.0", qPrintable(text(1, 3)));
    QCOMPARE(fill(1, 3).color(), VerdictBackColour(Verdict::Pass));
    QVERIFY2(text(2, 3).startsWith('-') && text(2, 3) != "-0.0", qPrintable(text(2, 3)));
    QCOMPARE(fill(2, 3).color(), VerdictBackColour(Verdict::Fail));
    QCOMPARE(text(1, 4), QString("-0.1"));
    QCOMPARE(fill(1, 4).style(), Qt::NoBrush);  // within the noise
    QCOMPARE(text(1, 5), QString("0.0"));
    QCOMPARE(fill(1, 5).style(), Qt::NoBrush);
    QCOMPARE(text(1, 9), QString("0.000"));  // the battery, in volts
    Shot(*comparison, "history-comparison");
  }

  // Print and both exports write the archived test, title block included, not the live one; a
  // file that cannot be written is said with its reason.
  void printAndExportWriteTheArchivedTest() {
    ArchivedTest t = test::MadeTest(2, 1, 12345678);
    t.Units[1].Row.DelegateUnitID = 4242;
    QVERIFY(Keep({&t}));
    const auto settings = Settings();
    QVERIFY(settings);
    THistoryForm form(nullptr, history, *settings, printer);
    Select(form, {t.Id});
    const QString out = folder.path();
    std::vector<QString> files = {out + "/printed.pdf", out + "/exported.rtf",
                                  out + "/exported.xls", out + "/none/exported.rtf"};
    std::vector<ChoiceRequest> asked;
    SetChoiceScript([&](const ChoiceRequest& r) {
      asked.push_back(r);
      DialogChoice c{true, files.front()};
      files.erase(files.begin());
      return c;
    });
    Button(form, "&Print...")->click();
    const QList<QAction*> exports = Button(form, "&Export")->menu()->actions();
    QCOMPARE(exports.size(), 2);
    QCOMPARE(exports[0]->text(), QString("As RTF..."));
    QCOMPARE(exports[1]->text(), QString("As Excel..."));
    exports[0]->trigger();
    exports[1]->trigger();
    QVERIFY(dialogs.empty());
    exports[0]->trigger();
    SetChoiceScript({});
    QCOMPARE(asked.size(), std::size_t{4});
    QCOMPARE(asked[0].Source, DialogSource::PrintDialog);
    QCOMPARE(asked[1].Filter, QString("Rich Text (*.RTF)"));
    QCOMPARE(asked[2].Filter, QString("Excel (*.XLS)"));

#ifdef _WIN32
    // The read-back tools (pdftotext, pdftoppm, unrtf) are Linux programs out of Wine's reach:
    // there, the files are checked to be a PDF and an RTF file.
    QVERIFY(StartsWith(out + "/printed.pdf", "%PDF-"));
    QVERIFY(StartsWith(out + "/exported.rtf", "{\\rtf"));
#else
    const std::string pdf =
        test::Output("pdftotext -layout '" + out.toStdString() + "/printed.pdf' -");
    const std::string ended =
        QLocale::system()
            .toString(QDateTime::fromMSecsSinceEpoch(t.EndedAt), QLocale::ShortFormat)
            .toStdString();
    const std::string missing =
        test::MissingInOrder(pdf, {ended, "12345678", "Units:", "2", "Unit ID:", "1000",
                                   "Unit ID:", "4242", "Verdict summary", "Reasons"});
    QVERIFY2(missing.empty(), (missing + " missing from\n" + pdf).c_str());
    // Every word of the first page is drawn in ink, the title line, its date and the first
    // caption included.
    const std::string printed = out.toStdString() + "/printed.pdf";
    test::Output("pdftoppm -gray -r 72 -f 1 -l 1 '" + printed + "' '" + out.toStdString() + "/p'");
    const QImage page(out + "/p-1.pgm");
    QVERIFY(!page.isNull());
    int words = 0;
    for (const test::Word& word : test::WordsOf(printed)) {
      if (word.Page != 1 || !word.Text.contains(QRegularExpression("[A-Za-z0-9]"))) continue;
      ++words;
      // A pixel's worth of full darkness at the least; a text in white has none.
      QVERIFY2(test::Ink(page, word.Box, 72) > 255, qPrintable("no ink: " + word.Text));
    }
    QVERIFY(words > 40);
    const std::string rtf = test::Output("unrtf --text '" + out.toStdString() + "/exported.rtf'");
    QVERIFY2(rtf.find("12345678") != std::string::npos && rtf.find("4242") != std::string::npos,
             rtf.c_str());
#endif
    QVERIFY(QFile(out + "/exported.xls").size() > 0);

    QCOMPARE(dialogs.size(), std::size_t{1});
    QVERIFY2(dialogs[0].Text.startsWith("Cannot create file \"" + out + "/none/exported.rtf\"") &&
                 dialogs[0].Text.size() > out.size() + 40,
             qPrintable(dialogs[0].Text));
    QCOMPARE(dialogs[0].Kind, int(MessageStop));
  }

  // "Certificate..." shows every seat of the test list with its latest result, from the newest
  // full test on or from the base chosen; print and export write it through the report commands.
  void theCertificateShowsEverySeatsLatestResult() {
    using namespace test;
    ArchivedTest a = TestOf({MeasuredUnit(1, 101, StrongLevel), MeasuredUnit(2, 102, WeakLevel),
                             MeasuredUnit(3, 103, StrongLevel)},
                            1, true);
    ArchivedTest b = TestOf({MeasuredUnit(2, 102, StrongLevel)}, 2);
    QVERIFY(Keep({&a, &b}));
    const auto settings = Settings();
    QVERIFY(settings);
    THistoryForm form(nullptr, history, *settings, printer);
    QVERIFY2(!Button(form, "Certificate...")->isEnabled(), "nothing to read the list from");
    const std::vector<TestRunTable::Listed> list = {
        {1, 101, "No"}, {2, 102, "Yes"}, {3, 103, "No"}};
    form.SetCertificateSource(
        {[&] { return std::optional(list); },
         [](std::vector<RoomSeat> seats) { return PaperRoom(RoomLayout(), std::move(seats), 0); }});
    Button(form, "Certificate...")->click();
    TCertificateForm* certificate = form.CertificateWindow();
    QVERIFY(certificate && certificate->isVisible());
    const auto* seats = certificate->findChild<QTableWidget*>("CertificateSeats");
    QCOMPARE(Titles(*seats->model()), QStringList({"Seat", "Unit", "Verdict", "Worst margin",
                                                   "Battery", "Test", "Date", "Reasons"}));
    QCOMPARE(seats->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
      QCOMPARE(seats->item(r, 2)->text(), QString("Pass"));
      QCOMPARE(seats->item(r, 2)->background().color(), VerdictBackColour(Verdict::Pass));
      QCOMPARE(seats->item(r, 5)->text(), QString::number(r == 1 ? b.Id : a.Id));
    }
    QCOMPARE(seats->item(1, 6)->text(), HistoryDateText(b.EndedAt));
    const QString header = certificate->findChild<QLabel*>("CertificateHeader")->text();
    QVERIFY2(header.contains(QString("Tests: %1 (base), %2").arg(a.Id).arg(b.Id)) &&
                 header.contains("Seats: Pass 3, Weak 0, Fail 0"),
             qPrintable(header));
    Shot(*certificate, "history-certificate");

    auto* base = certificate->findChild<QComboBox*>("CertificateBase");
    QCOMPARE(base->currentData().toLongLong(), a.Id);
    const int later = base->findData(QVariant::fromValue(b.Id));
    base->setCurrentIndex(later);
    emit base->activated(later);
    QCOMPARE(seats->item(0, 2)->text(), QString("Not tested"));
    QCOMPARE(seats->item(0, 7)->text(), QString("not measured since the base test"));
    QCOMPARE(seats->item(1, 2)->text(), QString("Pass"));

    // Exported as PDF, and printed (to a file, through the print dialog's choice).
    const QString pdf = folder.filePath("certificate.pdf"),
                  printed = folder.filePath("printed.pdf");
    SetChoiceScript([&](const ChoiceRequest& r) {
      return DialogChoice{true, r.Source == DialogSource::SaveFileDialog ? pdf : printed};
    });
    const QList<QAction*> exports = Button(*certificate, "&Export")->menu()->actions();
    QCOMPARE(exports.size(), 3);
    QCOMPARE(exports[0]->text(), QString("As PDF..."));
    exports[0]->trigger();
    Button(*certificate, "&Print...")->click();
    SetChoiceScript({});
    for (const QString& file : {pdf, printed}) {
#ifdef _WIN32
      QVERIFY(StartsWith(file, "%PDF-"));  // no pdftotext under Wine
#else
      const std::string text = test::Output("pdftotext -layout '" + file.toStdString() + "' -");
      const std::string missing = test::MissingInOrder(
          text, {"Venue certificate", "12345678", QString("%1 (base)").arg(b.Id).toStdString(),
                 "Not tested", "102", "Pass", "Room"});
      QVERIFY2(missing.empty(), (missing + " missing from\n" + text).c_str());
#endif
    }
    QVERIFY(dialogs.empty());
  }

  // Delete asks first; No keeps every test, Yes removes the selected ones from the archive. A
  // test that is gone when opened is said.
  void deleteRemovesTheSelectedTestsAfterAsking() {
    ArchivedTest a = test::MadeTest(1, 1, 11111111), b = test::MadeTest(1, 1, 22222222),
                 c = test::MadeTest(1, 1, 33333333);
    QVERIFY(Keep({&a, &b, &c}));
    const auto settings = Settings();
    QVERIFY(settings);
    THistoryForm form(nullptr, history, *settings, printer);
    Select(form, {a.Id, c.Id});
    answer = IdNo;
    Button(form, "&Delete...")->click();
    QCOMPARE(dialogs.size(), std::size_t{1});
    QCOMPARE(dialogs[0].Text, QString("Delete these 2 tests from the history?"));
    QCOMPARE(dialogs[0].Buttons, int(ButtonsYesNo));
    QCOMPARE(form.Tests().size(), std::size_t{3});
    answer = IdYes;
    Button(form, "&Delete...")->click();
    QCOMPARE(form.Tests().size(), std::size_t{1});
    QCOMPARE(form.Tests()[0].Id, b.Id);
    QCOMPARE(history.List()->size(), std::size_t{1});
    QCOMPARE(EnabledButtons(form), QString("-----"));
    const auto* status = form.findChild<QLabel*>("HistoryStatus");
    QVERIFY(status->isHidden());
    Select(form, {b.Id});
    Button(form, "&Delete...")->click();
    QCOMPARE(dialogs.back().Text, QString("Delete test %1 from the history?").arg(b.Id));
    QVERIFY(form.Tests().empty());
    QVERIFY(!status->isHidden());
    QCOMPARE(status->text(), QString("No tests in the history yet."));

    // A test the other program deleted after the list was read: said, nothing opened.
    ArchivedTest d = test::MadeTest(1, 1, 44444444);
    QVERIFY(history.Archive(d, &d.Id).empty());
    form.Reload();
    QVERIFY(history.Delete(d.Id));
    Select(form, {d.Id});
    const std::size_t asked = dialogs.size();
    Button(form, "&Open")->click();
    QCOMPARE(dialogs.size(), asked + 1);
    QVERIFY(!history.Load(d.Id));
    QCOMPARE(dialogs.back().Text, QString::fromStdString(history.ErrorText()));
    QCOMPARE(dialogs.back().Kind, int(MessageStop));
    QVERIFY(!form.OpenedTest());
    QVERIFY(form.Tests().empty());
  }

  // File > History... lists the tests the window ran, and follows a test that ends while it is
  // open; an opened test shows the simulated units.
  void theFileMenuListsTheTestsOfTheWindow() {
    sim::SimServer server(
        test::SteadySite({test::SteadyUnit(1001, 20), test::SteadyUnit(1002, 20)}),
        Clock::System());
    const std::string error = test::ServeTestList(server, {{1, 1001}, {2, 1002}});
    QVERIFY2(error.empty(), error.c_str());
    InWindow([&](TMainForm& w) {
      const auto runTest = [&w] {
        w.findChild<QLineEdit*>("TestTimeEdit")->setText("0:05");
        w.findChild<QPushButton*>("StartSignalLevelTestButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.CurrentRunState(), TestDone, 60000);
      };
      QAction* menu = nullptr;
      for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == "&History...") menu = a;
      QVERIFY(menu);
      runTest();
      menu->trigger();
      auto* form = w.findChild<THistoryForm*>();
      QVERIFY(form && form->isVisible());
      QCOMPARE(form->Tests().size(), std::size_t{1});
      // A stronger first unit for the second test: a lower step is a higher EMF.
      sim::UnitConfig stronger = test::SteadyUnit(1001, 20);
      stronger.CuLevels = {60, 61, 62, 63};
      server.Cu().SetUnit(stronger);
      w.findChild<QPushButton*>("ResetResultButton")->click();
      runTest();
      QCOMPARE(form->Tests().size(), std::size_t{2});
      QCOMPARE(form->Tests()[0].Units, 2);
      Shot(*form, "window-history-list");
      Select(*form, {form->Tests()[0].Id});
      Button(*form, "&Open")->click();
      QVERIFY(form->OpenedTest());
      const QAbstractItemModel* model =
          form->OpenedTest()->findChild<QTableView*>("ArchivedTestGrid")->model();
      QCOMPARE(model->index(0, 1).data().toString().trimmed(), QString("1001"));
      QCOMPARE(model->index(1, 1).data().toString().trimmed(), QString("1002"));
      Shot(*form->OpenedTest(), "window-history-opened");
      Select(*form, {form->Tests()[0].Id, form->Tests()[1].Id});
      Button(*form, "&Compare")->click();
      QVERIFY(form->Comparison());
      const auto* compared = form->Comparison()->findChild<QTableWidget*>("ComparisonGrid");
      QVERIFY(compared->item(0, 3)->text().startsWith("+"));
      QCOMPARE(compared->item(1, 3)->text(), QString("0.0"));
      Shot(*form->Comparison(), "window-history-comparison");
      // Both tests covered every seat: the certificate takes the newer one's results.
      Button(*form, "Certificate...")->click();
      const TCertificateForm* certificate = form->CertificateWindow();
      QVERIFY(certificate && certificate->Shown());
      QCOMPARE(certificate->Shown()->Seats.size(), std::size_t{2});
      for (const CertifiedSeat& seat : certificate->Shown()->Seats)
        QCOMPARE(seat.TestId, form->Tests()[0].Id);
      Shot(*form->CertificateWindow(), "window-history-certificate");
    });
  }

  // A file that is no archive: said at start and again by File > History..., and left alone.
  void anUnavailableArchiveIsSaid() {
    const QString work = WorkFolderIn(AppDataFolder());
    QVERIFY(QDir().mkpath(work));
    QFile foreign(work + "/TestHistory.sqlite");
    const QByteArray text = "not an archive, somebody's notes\n";
    QVERIFY(foreign.open(QIODevice::WriteOnly) && foreign.write(text) == text.size());
    foreign.close();
    InWindow([&](TMainForm& w) {
      QAction* menu = nullptr;
      for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == "&History...") menu = a;
      QVERIFY(menu);
      const std::size_t before = dialogs.size();
      menu->trigger();
      QCOMPARE(dialogs.size(), before + 1);
      const DialogRequest& said = dialogs.back();
      QVERIFY2(said.Text.contains(QDir::toNativeSeparators(work + "/TestHistory.sqlite")) &&
                   said.Text.contains("Tests are not kept in the history"),
               qPrintable(said.Text));
      QCOMPARE(said.Kind, int(MessageWarning));
      QVERIFY(!w.findChild<THistoryForm*>());
    });
    // The same reason at start, before the window showed.
    QVERIFY(std::any_of(dialogs.begin(), dialogs.end(), [](const DialogRequest& r) {
      return r.Source == DialogSource::SystemMessageBox && r.Text.contains("TestHistory.sqlite");
    }));
    QVERIFY(foreign.open(QIODevice::ReadOnly));
    QCOMPARE(foreign.readAll(), text);
  }
};

}  // namespace vl

int main(int argc, char** argv) {
  return vl::test::InSandbox(argc, argv, [&] {
    vl::HistoryFormTest test;
    return QTest::qExec(&test, argc, argv);
  });
}

#include "HistoryFormTest.moc"
