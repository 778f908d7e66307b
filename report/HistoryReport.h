#pragma once

#include "QRSignalLevelTest.h"
#include "TestHistory.h"

namespace vl {

// The report of an archived test as it was when the test ended: the title block from the
// archive (dated with the test's end) and a unit block per unit, in the unit chosen then.
ReportState ArchivedReportState(const ArchivedTest& test);
TSignalLevelTestQuickReport ArchivedReport(const ArchivedTest& test);

// When an archived test began or ended, in local time: "2026-12-17 05:47:51".
QString HistoryDateText(std::int64_t millisecondsSinceEpoch);

}  // namespace vl
