/*
 * Rebuilds an archived test's report. ArchivedReportState dates the state from ReportStateOf with
 * the test's end, and ArchivedReport adds per-unit texts formatted from each archived row under
 * the test's saved settings.
 */
#include "HistoryReport.h"

namespace vl {

ReportState ArchivedReportState(const ArchivedTest& test) {
  ReportState state = ReportStateOf(test);
  state.PrintedAt = QDateTime::fromMSecsSinceEpoch(test.EndedAt);
  return state;
}

TSignalLevelTestQuickReport ArchivedReport(const ArchivedTest& test) {
  std::vector<ReportUnitTexts> units;
  units.reserve(test.Units.size());
  // Units keep the archive's order; each row is formatted with the raw setting, contact flag and
  // DU support saved with the test.
  for (const ArchivedUnit& u : test.Units)
    units.push_back({u.Row.SeatNumber, u.Row.DelegateUnitID,
                     ResultTexts(u.Row, test.Settings.Raw, test.CuContactEstablished,
                                 test.DuMeasurementsSupported)});
  return TSignalLevelTestQuickReport(ArchivedReportState(test), units);
}

QString HistoryDateText(std::int64_t millisecondsSinceEpoch) {
  return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch).toString("yyyy-MM-dd HH:mm:ss");
}

}  // namespace vl
