#pragma once

#include <QString>
#include <cstddef>

namespace vl {

class TSignalLevelTestQuickReport;

// The BIFF8 record limit: longer data goes on in CONTINUE records.
constexpr std::size_t Biff8MaxRecordData = 8224;

// Writes the report as a BIFF8 workbook with one sheet inside an OLE2 compound file, as Excel
// stores a workbook, into the file open for writing at `fileDescriptor` (which stays open), as
// it goes: every item a text cell (shared strings, general format), one row per line of every
// band as the pages run, one column per distinct left edge, row heights and column widths from
// the distances between them. Returns an empty text, or why it could not: also when the report
// needs more rows than a sheet has.
QString WriteXlsWorkbook(const TSignalLevelTestQuickReport& report, int fileDescriptor);

}  // namespace vl
