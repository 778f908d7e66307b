#include "ReportFile.h"

#include <unistd.h>

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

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
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    return QString("Cannot create file \"%1\". %2").arg(fileName, file.errorString());
  QString error;
  QString reason;        // the PDF surface's own, when not a write's
  QString systemReason;  // why a write failed
  // Straight to the descriptor: Qt's own writes lose the system's reason when the disk took
  // part of a piece ("Unknown error" instead of "No space left on device").
  const auto write = [&file, &systemReason](std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t n = ::write(file.handle(), piece.data(), piece.size());
      if (n > 0) {
        piece.remove_prefix(static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        systemReason = QString::fromLocal8Bit(std::strerror(n == 0 ? ENOSPC : errno));
        return false;
      }
    }
    return true;
  };
  if (format == ReportFormat::Xls) {
    error = WriteXlsWorkbook(report, file.handle());
  } else if (format == ReportFormat::Pdf ? !WriteReportPdf(report, write, reason)
                                         : !WriteRtfDocument(report, write)) {
    error = QString("Cannot write file \"%1\". %2")
                .arg(fileName, !systemReason.isEmpty() ? systemReason
                               : !reason.isEmpty()     ? reason
                                                       : file.errorString());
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
