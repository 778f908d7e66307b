#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>

namespace vl {

class TSignalLevelTestQuickReport;

// The BIFF8 record limit: longer data goes on in CONTINUE records.
constexpr std::size_t Biff8MaxRecordData = 8224;

// The report as the "Workbook" stream of a BIFF8 workbook with one sheet: every item a text cell
// (shared strings, general format), one row per line of every band as the pages run, one column
// per distinct left edge, row heights and column widths from the distances between them.
// Nothing, with `error`, when the report needs more rows than a sheet has.
std::optional<QByteArray> XlsWorkbookStream(const TSignalLevelTestQuickReport& report,
                                            QString& error);

// The workbook stream inside an OLE2 compound file, as Excel stores a workbook.
std::optional<QByteArray> XlsCompoundFile(const QByteArray& workbook, QString& error);

}  // namespace vl
