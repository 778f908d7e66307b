/*
 * Runs the print and export commands of the signal level test report. A dialog chooses the printer
 * or the file; when ScriptedChoice gives an answer, that answer is used instead of the dialog. The
 * report then comes from the first source that is set: the Report callback, then the archived
 * test, then the test table with the state read at that moment. It is handed to PaintReport or to
 * the file writer, and any error reaches the user only through context.ShowError.
 */
#include "ReportCommands.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

#include "Dialogs.h"
#include "HistoryReport.h"
#include "QRSignalLevelTest.h"
#include "Regstri.h"
#include "ReportPainter.h"

namespace vl {

const ExportKind RtfExport = {"Export test result as RTF", "Rich Text (*.RTF)", "RTF",
                              ReportFormat::Rtf};
const ExportKind ExcelExport = {"Export test result as Excel", "Excel (*.XLS)", "XLS",
                                ReportFormat::Xls};

namespace {

bool ChoosePrinter(QWidget* parent, QPrinter& printer) {
  ChoiceRequest request;
  request.Source = DialogSource::PrintDialog;
  request.FileName = printer.outputFileName();
  request.Copies = printer.copyCount();
  request.Landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
  // A scripted answer puts its file, copies, paper and orientation on the printer itself; a
  // refusal returns false, just as a cancelled dialog does.
  if (const auto choice = ScriptedChoice(request)) {
    if (!choice->Accepted) return false;
    printer.setOutputFileName(choice->FileName);
    printer.setCopyCount(choice->Copies);
    printer.setPageSize(QPageSize(choice->PaperSize));
    printer.setPageOrientation(choice->Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    return true;
  }
  QPrintDialog dialog(&printer, parent);
  // Selection and page range are turned off because PaintReport always draws every page of the
  // report.
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  return dialog.exec() == QDialog::Accepted;
}

// Names the output file when printing to a file, otherwise the printer, in quotes, for error
// messages.
QString PrinterName(const QPrinter& printer) {
  return '"' +
         (printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName()) +
         '"';
}

// The file the person chose, with the default extension when typed without one, after the
// overwrite question for an existing file; a No asks for a name again.
std::optional<QString> ChooseExportFile(QWidget* parent, const ExportKind& kind,
                                        const QString& folder) {
  QString fileName;
  // The loop repeats only after the overwrite question is refused, with the refused name
  // preselected for the next try.
  for (;;) {
    const ChoiceRequest request{DialogSource::SaveFileDialog, kind.Title, kind.Filter,
                                kind.DefaultSuffix,           folder,     fileName};
    QString chosen;
    if (const auto choice = ScriptedChoice(request)) {
      if (!choice->Accepted) return std::nullopt;
      chosen = choice->FileName;
    } else {
      QFileDialog dialog(parent, kind.Title, folder, kind.Filter);
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setDefaultSuffix(kind.DefaultSuffix);
      dialog.setOption(QFileDialog::DontConfirmOverwrite);  // asked below, where tests see it
      dialog.selectFile(fileName);
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
      chosen = dialog.selectedFiles().front();
    }
    if (chosen.isEmpty()) return std::nullopt;
    // Relative names resolve against the folder, and a name without a suffix gets the default one,
    // so "report" in an RTF export becomes "report.RTF" in that folder.
    chosen = QDir(folder).absoluteFilePath(chosen);
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += '.' + QString(kind.DefaultSuffix);
    if (!QFileInfo::exists(chosen)) return chosen;
    const QString question = QString("%1 already exists.\r\nDo you want to replace it?")
                                 .arg(QDir::toNativeSeparators(chosen));
    // Only a result of 6 accepts the file; any other answer asks for a name again.
    if (ShowSystemMessageBox(parent, question, kind.Title, 1, 2, 1) == 6) return chosen;
    fileName = chosen;
  }
}

}  // namespace

void PrintSignalLevelTest(const ReportContext& context, QPrinter& printer) {
  if (!ChoosePrinter(context.Parent, printer)) return;
  QString error;
  {
    // The table is filtered only when it is the report's source; the braces end the scope,
    // restoring the table, before any error is shown.
    const PrintedRowsScope rows(context.Archived || context.Report ? nullptr : context.Table);
    const TSignalLevelTestQuickReport report =
        context.Report     ? context.Report()
        : context.Archived ? ArchivedReport(*context.Archived)
                           : TSignalLevelTestQuickReport(context.State(), rows.Table());
    // A printer that cannot make copies itself gets the report as many times over.
    const int copies = printer.supportsMultipleCopies() ? 1 : printer.copyCount();
    error = PaintReport(report, printer, copies, PrinterName(printer));
    // Painting can succeed while the printer still ends in its Error state, and that also counts
    // as a failure.
    if (error.isEmpty() && printer.printerState() == QPrinter::Error)
      error = QString("Printing on %1 failed.").arg(PrinterName(printer));
  }
  if (!error.isEmpty()) context.ShowError(error);
}

void ExportSignalLevelTest(const ReportContext& context, SettingsStore& settings,
                           const ExportKind& kind) {
  const auto file = ChooseExportFile(context.Parent, kind, ReadReportExportDir(settings));
  if (!file) return;
  const QString error = context.Report ? WriteReportFile(context.Report(), kind.Format, *file)
                        : context.Archived
                            ? WriteReportFile(ArchivedReport(*context.Archived), kind.Format, *file)
                            : ExportReport(context.Table, context.State(), kind.Format, *file);
  if (!error.isEmpty()) {
    context.ShowError(error);
    return;
  }
  // The folder is remembered only after an export that succeeded.
  WriteReportExportDir(settings, *file);
}

}  // namespace vl
