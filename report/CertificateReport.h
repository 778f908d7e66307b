#pragma once

#include <QDateTime>
#include <array>
#include <optional>
#include <vector>

#include "Certificate.h"
#include "QRSignalLevelTest.h"

// The venue certificate as a report, for the same printer, PDF, RTF and Excel writers as the
// signal level test report, and the texts every view of it shows.
namespace vl {

// The columns of a seat's line, as the report, the window and vlinstall-cli write them.
constexpr std::array<const char*, 8> CertificateColumns = {
    "Seat", "Unit", "Verdict", "Worst margin", "Battery", "Test", "Date", "Reasons"};
std::array<QString, 8> CertificateLineTexts(const CertifiedSeat& seat);
// "4 (base), 6, 7": the tests the certificate names.
QString CertificateTestsText(const Certificate& certificate);
// "2026-12-17 09:00:00 to 2026-12-17 11:30:00": from the base test's start to the last test's end.
QString CertificatePeriodText(const Certificate& certificate);

// A tile per seat, coloured by its certificate verdict, for the room page.
std::vector<RoomSeat> CertificateRoomSeats(const Certificate& certificate);

// The report: a title block (the CU, the period, the tests), then the thresholds, the counts and
// a line per seat, then `room` on a page of its own when given.
TSignalLevelTestQuickReport CertificateReport(const Certificate& certificate,
                                              std::optional<RoomMapData> room,
                                              const QDateTime& printedAt);

}  // namespace vl
