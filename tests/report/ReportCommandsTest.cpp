// The print and export commands with their dialogs answered by scripts: the dialogs' settings,
// the remembered folder, the overwrite question, failures, and the table put back every time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinter>

#include "Dialogs.h"
#include "QRSignalLevelTest.h"
#include "Regstri.h"
#include "ReportCommands.h"
#include "ReportFixture.h"

namespace vl {
namespace {

// Keeps every setting in a map so a test can read back what a command remembered, such as the
// export folder, and can preset one; it always reports itself healthy.
class MemorySettings final : public SettingsStore {
 public:
  bool Contains(const QString& name) const override { return values.contains(name); }
  QVariant Value(const QString& name) const override { return values.value(name); }
  void SetValue(const QString& name, const QVariant& value) override { values[name] = value; }
  bool Healthy() override { return true; }
  QVariantMap values;
};

// Twelve units are added, with seat 2 left out of the last test and made the current row. Each
// dialog request is recorded before it is answered from the queued choices or from `answer`.
class ReportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    t.AddUnit(1, 1001, true);
    t.AddUnit(2, 1002, false);  // current row, outside the last test
    for (int seat = 3; seat <= 12; ++seat) t.AddUnit(seat, 1000 + seat, true);
    // Seat 2 is made current so that ExpectTableRestored can show the commands put the table back
    // on the row they found, not merely on the first row.
    ASSERT_TRUE(t.Table.Locate(TestTable::SeatNumber, 2));
    context.Table = &t.Table;
    // Eleven result rows, one for each unit that was in the last test (all but seat 2).
    context.State = [] { return test::SampleState(11); };
    context.ShowError = [this](const QString& text) { errors << text; };
    // Choices are used first in, first out. When the queue is empty the script returns a default
    // DialogChoice, which the tests treat as a cancelled dialog.
    SetChoiceScript([this](const ChoiceRequest& request) {
      requests.push_back(request);
      DialogChoice choice = choices.empty() ? DialogChoice{} : choices.front();
      if (!choices.empty()) choices.erase(choices.begin());
      return choice;
    });
    // Every question gets the same `answer`, so a test sets it before the command runs.
    SetDialogScript([this](const DialogRequest& request) {
      questions.push_back(request);
      return answer;
    });
  }
  // Both scripts capture this fixture, so they are cleared before it is destroyed, and a later
  // test never calls into a dead fixture.
  void TearDown() override {
    SetChoiceScript({});
    SetDialogScript({});
  }
  QString Path(const QString& name) const {
    return QString::fromStdString(t.Folder.string()) + "/" + name;
  }
  void Choose(const QString& fileName, int copies = 1, bool landscape = false) {
    // An accepted choice with A4 paper; the print tests use the file name to print to a PDF file.
    choices.push_back({true, fileName, copies, landscape, QPageSize::A4});
  }
  // The table as nobody had printed: unfiltered, on its row, displays live.
  void ExpectTableRestored() {
    EXPECT_EQ(t.Table.RowCount(), 12);
    EXPECT_EQ(t.Table.AsInteger(TestTable::SeatNumber), 2);
    EXPECT_FALSE(t.Table.ControlsDisabled());
  }
  // Runs a poppler tool on `file`. `after` goes after the quoted name, for example "-" to write to
  // standard output.
  static std::string Pdf(const char* tool, const QString& file, const char* after = "") {
    return test::Output(std::string(tool) + " '" + file.toStdString() + "' " + after);
  }
  // The files the commands left, the table's own aside.
  QStringList Written() const {
    QStringList files = QDir(QString::fromStdString(t.Folder.string())).entryList(QDir::Files);
    // The fixture's table keeps files named table.DB* in the same folder; only what the commands
    // wrote is counted.
    files.removeIf([](const QString& f) { return f.startsWith("table.DB"); });
    return files;
  }

  test::ReportTable t;
  ReportContext context;
  MemorySettings settings;
  std::vector<ChoiceRequest> requests;
  std::vector<DialogChoice> choices;
  std::vector<DialogRequest> questions;
  // A question answered 6 lets the file be replaced, as the overwrite test shows; tests set 7 to
  // refuse.
  int answer = 6;
  QStringList errors;
};

TEST_F(ReportCommands, ExportStartsInTheRememberedFolderAndRemembersTheNewOne) {
  QDir().mkpath(Path("sub"));
  // The saved file gets the dialog's default suffix, so "sub/test" becomes sub/test.RTF, and the
  // folder is remembered with a trailing slash.
  Choose(Path("sub/test"));  // typed without extension
  ExportSignalLevelTest(context, settings, RtfExport);
  ASSERT_EQ(requests.size(), 1u);
  const ChoiceRequest& rtf = requests[0];
  EXPECT_EQ(rtf.Source, DialogSource::SaveFileDialog);
  EXPECT_EQ(rtf.Title, "Export test result as RTF");
  EXPECT_EQ(rtf.Filter, "Rich Text (*.RTF)");
  EXPECT_EQ(rtf.DefaultSuffix, "RTF");
  EXPECT_EQ(rtf.Folder, DefaultReportExportDir()) << "the home folder on a first export";
  EXPECT_EQ(rtf.FileName, "");
  EXPECT_TRUE(QFile::exists(Path("sub/test.RTF")));
  EXPECT_EQ(settings.values.value("ReportExportDir").toString(), Path("sub/"));
  ExpectTableRestored();

  // The second dialog starts in the remembered sub/ folder, so the bare "book" is saved as
  // sub/book.XLS.
  Choose("book");  // a bare name lands in the folder offered
  ExportSignalLevelTest(context, settings, ExcelExport);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Title, "Export test result as Excel");
  EXPECT_EQ(requests[1].Filter, "Excel (*.XLS)");
  EXPECT_EQ(requests[1].DefaultSuffix, "XLS");
  EXPECT_EQ(requests[1].Folder, Path("sub/"));
  EXPECT_EQ(requests[1].FileName, "");
  EXPECT_TRUE(QFile::exists(Path("sub/book.XLS")));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_TRUE(questions.empty());
}

TEST_F(ReportCommands, CancelledDialogsDoNothing) {
  // The queue is empty here, so the export dialog is cancelled; the {} queued next cancels the
  // print dialog.
  ExportSignalLevelTest(context, settings, RtfExport);  // the script's choice: cancelled
  choices.push_back({});
  QPrinter printer;
  PrintSignalLevelTest(context, printer);
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Source, DialogSource::PrintDialog);
  // The store holds the default folder afterwards, not one taken from a dialog.
  EXPECT_EQ(settings.values.value("ReportExportDir").toString(), DefaultReportExportDir())
      << "read with its default, nothing remembered";
  EXPECT_EQ(Written(), QStringList{});
  ExpectTableRestored();
}

TEST_F(ReportCommands, AnExistingFileIsReplacedOnlyAfterYes) {
  const QString file = Path("old.RTF");
  QFile old(file);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  // After the refusal the save dialog opens again with the same file name. The queue is empty by
  // then, so that second dialog is cancelled and the old content must survive.
  answer = 7;
  Choose(file);
  ExportSignalLevelTest(context, settings, RtfExport);  // No, then the dialog is cancelled
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].Source, DialogSource::SystemMessageBox);
  EXPECT_EQ(questions[0].Text, file + " already exists.\r\nDo you want to replace it?");
  EXPECT_EQ(questions[0].Buttons, 2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].FileName, file) << "asked again with the name";
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "old");
  old.close();

  answer = 6;
  Choose(file);
  ExportSignalLevelTest(context, settings, RtfExport);
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  // With 6 the old bytes are replaced by an RTF document.
  EXPECT_TRUE(old.readAll().startsWith("{\\rtf1"));
}

// Tests run as root, so the fault is a folder that is a file.
TEST_F(ReportCommands, AFailedExportShowsItsMessageAndLeavesEverythingAsItWas) {
  // Creating a file under a path whose "folder" is a plain file fails even for root.
  const QString notAFolder = Path("plain");
  QFile plain(notAFolder);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // Path("") is the test folder with a trailing slash. It must still be the remembered folder
  // after each failure.
  settings.values["ReportExportDir"] = Path("");
  for (const ExportKind* kind : {&RtfExport, &ExcelExport}) {
    errors.clear();
    const QString file = notAFolder + "/report." + kind->DefaultSuffix;
    Choose(file);
    ExportSignalLevelTest(context, settings, *kind);
    ASSERT_EQ(errors.size(), 1) << kind->Title;
    EXPECT_TRUE(errors[0].startsWith("Cannot create file \"" + file + "\"."))
        << errors[0].toStdString();
    EXPECT_EQ(settings.values.value("ReportExportDir").toString(), Path(""));
    ExpectTableRestored();
  }
  // The failed exports left no file behind; only the plain file remains.
  EXPECT_EQ(Written(), QStringList{"plain"});
}

TEST_F(ReportCommands, PrintingFollowsTheChosenOrientationAndCopies) {
  QPrinter printer;
  const struct {
    const char* Name;
    int Copies;
    bool Landscape;
    const char* Pages;
    const char* Size;
  } cases[] = {{"portrait.pdf", 1, false, "Pages:           2", "595 x 842"},
               {"copies.pdf", 2, false, "Pages:           4", "595 x 842"},
               {"landscape.pdf", 1, true, "Pages:           3", "842 x 595"}};
  for (const auto& c : cases) {
    Choose(Path(c.Name), c.Copies, c.Landscape);
    PrintSignalLevelTest(context, printer);
    const std::string info = Pdf("pdfinfo", Path(c.Name));
    EXPECT_NE(info.find(c.Pages), std::string::npos) << c.Name << "\n" << info;
    EXPECT_NE(info.find(c.Size), std::string::npos) << c.Name << "\n" << info;
    ExpectTableRestored();
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  // The third dialog, for the landscape case, is offered the two copies chosen in the case before
  // it.
  EXPECT_EQ(requests[2].Copies, 2) << "the dialog starts from the last choice";
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  // 11 units: 7 on the first portrait page, 4 on the second; the second copy starts again.
  const std::string text = Pdf("pdftotext -layout", Path("copies.pdf"), "-");
  // pdftotext marks each page end with a form feed.
  const auto pages = QString::fromStdString(text).split('\f');
  ASSERT_GE(pages.size(), 4);
  EXPECT_EQ(pages[0].count("Seat:"), 7);
  EXPECT_EQ(pages[1].count("Seat:"), 4);
  // Page 3 is the first page of the second copy, so the title appears again.
  EXPECT_TRUE(pages[2].contains("Vantrel Install - Signal Level test report"));
  EXPECT_FALSE(pages[0].contains("Seat: 2 ")) << "seat 2 is not in the last test";
}

TEST_F(ReportCommands, APrinterThatCannotStartIsReported) {
  QFile plain(Path("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  QPrinter printer;
  // The printer cannot open its output under a plain file. The error names the file, and no file
  // appears.
  Choose(Path("plain/out.pdf"));
  PrintSignalLevelTest(context, printer);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], "Cannot start printing on \"" + Path("plain/out.pdf") + "\".");
  EXPECT_FALSE(QFile::exists(Path("plain/out.pdf")));
  ExpectTableRestored();
}

}  // namespace
}  // namespace vl

int main(int argc, char** argv) {
  // Set before QApplication is built, so the tests run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
