#pragma once

#include <QString>
#include <functional>

#include "QRSignalLevelTest.h"
#include "ReportFile.h"

class QPrinter;
class QWidget;

namespace vl {

class SettingsStore;
class TestTable;
struct ReportState;
struct ArchivedTest;

// What a print or export needs of the main window.
struct ReportContext {
  QWidget* Parent = nullptr;
  TestTable* Table = nullptr;          // null when the test table could not be opened
  std::function<ReportState()> State;  // read at the moment of printing
  std::function<void(const QString&)> ShowError;
  // When set, the report is this archived test's instead of the table's last test (Table and
  // State are not used).
  const ArchivedTest* Archived = nullptr;
  // When set, the report it makes (the venue certificate) instead of either.
  std::function<TSignalLevelTestQuickReport()> Report = nullptr;
};

// The print dialog on `printer`, which keeps the choice for the next print, then the report
// printed directly. Nothing happens when the dialog is cancelled.
void PrintSignalLevelTest(const ReportContext& context, QPrinter& printer);

// The save dialog's settings and the format of one export command.
struct ExportKind {
  const char* Title;
  const char* Filter;
  const char* DefaultSuffix;
  ReportFormat Format;
};
extern const ExportKind RtfExport;
extern const ExportKind ExcelExport;

// The save dialog in ReportExportDir with the overwrite question, the export, and the folder
// remembered in ReportExportDir after a successful one.
void ExportSignalLevelTest(const ReportContext& context, SettingsStore& settings,
                           const ExportKind& kind);

}  // namespace vl
