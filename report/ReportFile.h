#pragma once

#include <QString>
#include <optional>

#include "TestTable.h"

namespace vl {

class TSignalLevelTestQuickReport;
struct ReportState;

enum class ReportFormat { Pdf, Rtf, Xls };

// The format a file name asks for by its extension, in any case; nothing for another one.
std::optional<ReportFormat> ReportFormatOf(const QString& fileName);

// For the life of a print or export: the table's displays suspended, its current row
// remembered and only the rows of the last test visible. On every way out the filter goes off,
// the table returns to the remembered row and the displays resume, and the memory freed within
// the scope (a report made after the scope began) goes back to the system.
class PrintedRowsScope {
 public:
  explicit PrintedRowsScope(TestTable* table);
  ~PrintedRowsScope();
  PrintedRowsScope(const PrintedRowsScope&) = delete;
  PrintedRowsScope& operator=(const PrintedRowsScope&) = delete;

  // The filtered table; null when there is none.
  const TestTable* Table() const { return table_; }

 private:
  TestTable* table_;
  std::optional<TableWalk> walk_;
};

// Writes the report into `fileName` whole or not at all: the file appears under its name (an
// existing one replaced) only once it is complete. Returns an empty text, or the message of the
// failed operation.
QString WriteReportFile(const TSignalLevelTestQuickReport& report, ReportFormat format,
                        const QString& fileName);

// The export step: the report of the table's last test and `state` written into `fileName`.
QString ExportReport(TestTable* table, const ReportState& state, ReportFormat format,
                     const QString& fileName);

}  // namespace vl
