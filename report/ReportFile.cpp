#include "ReportFile.h"

#include <QFileInfo>
#include <QSaveFile>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "QRSignalLevelTest.h"
#include "ReportPainter.h"
#include "RtfWriter.h"
#include "XlsWriter.h"

namespace vl {

std::optional<ReportFormat> ReportFormatOf(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == "pdf") return ReportFormat::Pdf;
  if (suffix == "rtf") return ReportFormat::Rtf;
  if (suffix == "xls") return ReportFormat::Xls;
  return std::nullopt;
}

PrintedRowsScope::PrintedRowsScope(TestTable* table)
    : table_(table && table->IsOpen() ? table : nullptr) {
  if (!table_) return;
  walk_.emplace(*table_);
  table_->SetFiltered(true);
  table_->Refresh();
}

PrintedRowsScope::~PrintedRowsScope() {
#ifdef __GLIBC__
  // The report made within the scope is gone by now: hand its many small blocks back to the
  // system, which the allocator does by itself only for the end of its heap.
  malloc_trim(0);
#endif
  if (!table_) return;
  table_->SetFiltered(false);
  walk_->Finish();
}

QString WriteReportFile(const TSignalLevelTestQuickReport& report, ReportFormat format,
                        const QString& fileName) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    return QString("Cannot create file \"%1\". %2").arg(fileName, file.errorString());
  const auto write = [&file](std::string_view piece) {
    const auto size = static_cast<qint64>(piece.size());
    return file.write(piece.data(), size) == size;
  };
  QString error;
  QString reason;  // when not the file's own error
  if (format == ReportFormat::Xls) {
    error = WriteXlsWorkbook(report, file.handle());
  } else if (format == ReportFormat::Pdf ? !WriteReportPdf(report, write, reason)
                                         : !WriteRtfDocument(report, write)) {
    error = QString("Cannot write file \"%1\". %2")
                .arg(fileName, reason.isEmpty() ? file.errorString() : reason);
  }
  if (!error.isEmpty()) {
    file.cancelWriting();
    return error;
  }
  if (!file.commit())
    return QString("Cannot write file \"%1\". %2").arg(fileName, file.errorString());
  return {};
}

QString ExportReport(TestTable* table, const ReportState& state, ReportFormat format,
                     const QString& fileName) {
  const PrintedRowsScope rows(table);
  const TSignalLevelTestQuickReport report(state, rows.Table());
  return WriteReportFile(report, format, fileName);
}

}  // namespace vl
