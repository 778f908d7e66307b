/*
 * Lays out the venue certificate as report bands. A title band holds the CU identity, the period
 * and the tests. A summary head band holds the thresholds, the seat counts and the column
 * headings, and one band follows per seat. CertificateReport puts these bands and an optional room
 * map into the report object. The per-seat, period and tests texts are built by public helpers, so
 * other views can show the same words.
 */
#include "CertificateReport.h"

#include <QLocale>
#include <QStringList>

#include "HistoryReport.h"

namespace vl {

namespace {

constexpr ReportFont Plain8{8};
constexpr ReportFont Plain10{10};
constexpr ReportFont Caption10{10, true, false, true};  // bold underlined
constexpr ReportFont Heading8{8, false, false, true};   // underlined

// Heights and positions are in report units. Columns holds the x of each of the eight columns,
// matching CertificateColumns, and the last one holds the reasons.
constexpr int TitleHeight = 117;
constexpr int HeadHeight = 125;
constexpr int LineHeight = 17;
constexpr int ReasonLineHeight = 13;
constexpr std::array<int, 8> Columns = {0, 36, 90, 150, 258, 300, 327, 432};

ReportItem Text(const char* name, int x, int y, ReportFont font, const QString& text) {
  return {name, x, y, 0, 0, font, text};
}

// The 7k version is always listed. The 8k and 16k versions stay 0 unless read, so they appear only
// when nonzero, and an identity with only the 7k version shows a single entry.
QString VersionsText(const CuIdentity& id) {
  QStringList du = {ReportVersionText(id.DuVersion7k)};
  for (const std::uint16_t v : {id.DuVersion8k, id.DuVersion16k})
    if (v != 0) du << ReportVersionText(v);
  return du.join(", ");
}

ReportBand TitleBand(const Certificate& c, const QDateTime& printedAt) {
  ReportBand band{BandKind::Title, TitleHeight, {}};
  auto& items = band.Items;
  items.push_back(Text("HeaderQRLabel", 8, 4, {12, true}, "Vantrel Install - Venue certificate"));
  items.push_back(Text("DateTimeQRSysData", 454, 4, {12},
                       QLocale::system().toString(printedAt, QLocale::ShortFormat)));
  const struct {
    int X, Y;
    const char* Caption;
    const char* Name;
    QString Value;
  } fields[] = {
      {8, 33, "CU version:", "CUSoftwareVersionQRLabel", ReportVersionText(c.Identity.CuVersion)},
      {96, 33, "CU serial:", "CUSerialQRLabel",
       QString::fromStdString(SerialText(c.Identity.CuSerialNumber))},
      {184, 33, "DU version:", "DUSoftwareVersionQRLabel", VersionsText(c.Identity)},
      {8, 73, "Period:", "CertificatePeriodQRLabel", CertificatePeriodText(c)},
      {300, 73, "Tests:", "CertificateTestsQRLabel", CertificateTestsText(c)},
  };
  // Each field puts its caption at (X, Y) and its value 20 units below.
  for (const auto& f : fields) {
    items.push_back(Text("", f.X, f.Y, Caption10, f.Caption));
    items.push_back(Text(f.Name, f.X, f.Y + 20, Plain8, f.Value));
  }
  // The divider is a one-unit rule across the full width, 4 units above the bottom of the title
  // band.
  ReportItem divider{"DividerQRShape", 0, TitleHeight - 4, 680, 1, Plain8, {}};
  divider.Rule = true;
  items.push_back(divider);
  return band;
}

ReportBand HeadBand(const Certificate& c) {
  ReportBand band{BandKind::Summary, HeadHeight, {}};
  auto& items = band.Items;
  // ThresholdRules yields three texts: the first gets a line of its own and the other two share
  // the second line.
  const std::array<QString, 3> rules = ThresholdRules(c.Thresholds);
  items.push_back(Text("", 8, 4, Caption10, "Thresholds:"));
  items.push_back(Text("SummaryFailQRLabel", 8, 24, Plain8, rules[0]));
  items.push_back(Text("SummaryWeakQRLabel", 8, 40, Plain8, rules[1] + u' ' + rules[2]));
  items.push_back(Text("", 8, 64, Caption10, "Seats:"));
  items.push_back(
      Text("SummaryCountsQRLabel", 8, 84, Plain10, QString::fromStdString(c.Counts.Text())));
  // The headings sit at y 108, inside the 125-unit head band, one per column position.
  for (std::size_t k = 0; k < Columns.size(); ++k)
    items.push_back(Text("", Columns[k], 108, Heading8, CertificateColumns[k]));
  return band;
}

// A seat's line; each reason on a line of its own in the last column.
ReportBand LineBand(const CertifiedSeat& seat) {
  const std::array<QString, 8> texts = CertificateLineTexts(seat);
  ReportBand band{BandKind::Summary, LineHeight, {}};
  // Only the first seven texts are written here; the reasons column is laid out reason by reason
  // below, not as the joined eighth text.
  for (std::size_t k = 0; k + 1 < Columns.size(); ++k)
    band.Items.push_back(Text("", Columns[k], 0, Plain8, texts[k]));
  const auto& reasons = seat.Verdict.Reasons;
  for (std::size_t r = 0; r < reasons.size(); ++r)
    band.Items.push_back(Text("", Columns.back(), static_cast<int>(r) * ReasonLineHeight, Plain8,
                              QString::fromStdString(reasons[r])));
  // Reason r sits r lines down, so the band grows by one reason line for each reason past the
  // first: three reasons give 17 + 2 × 13 = 43 units, and the last one starts at 26.
  if (reasons.size() > 1) band.Height += static_cast<int>(reasons.size() - 1) * ReasonLineHeight;
  return band;
}

}  // namespace

std::array<QString, 8> CertificateLineTexts(const CertifiedSeat& seat) {
  const UnitVerdict& v = seat.Verdict;
  QStringList reasons;
  for (const std::string& r : v.Reasons) reasons << QString::fromStdString(r);
  // A TestId of 0 marks a seat with no test, so battery, test and date show dashes; the worst
  // margin shows dashes only when there is none.
  const bool tested = seat.TestId != 0;
  return {
      QString::number(seat.SeatNumber),
      QString::number(seat.DelegateUnitID),
      QLatin1String(VerdictText(v.Value)),
      v.WorstMarginDb
          ? QString("%1 dB, %2")
                .arg(QString::fromStdString(FormatDb(*v.WorstMarginDb)),
                     QLatin1String(VerdictChannelNames[static_cast<std::size_t>(v.WorstChannel)]))
          : QStringLiteral("- - - -"),
      tested ? QString::fromStdString(seat.Battery) : QStringLiteral("- - - -"),
      tested ? QString::number(seat.TestId) : QStringLiteral("-"),
      tested ? HistoryDateText(seat.TestEndedAt) : QStringLiteral("-"),
      reasons.join("; ")};
}

QString CertificateTestsText(const Certificate& c) {
  QStringList tests;
  for (const CertificateTest& t : c.Tests)
    tests << (t.Id == c.BaseId ? QString("%1 (base)").arg(t.Id) : QString::number(t.Id));
  return tests.join(", ");
}

QString CertificatePeriodText(const Certificate& c) {
  return HistoryDateText(c.From) + " to " + HistoryDateText(c.To);
}

std::vector<RoomSeat> CertificateRoomSeats(const Certificate& c) {
  std::vector<RoomSeat> seats;
  seats.reserve(c.Seats.size());
  for (const CertifiedSeat& s : c.Seats)
    seats.push_back({s.SeatNumber, s.DelegateUnitID, VerdictFill(s.Verdict.Value), false, {}});
  return seats;
}

TSignalLevelTestQuickReport CertificateReport(const Certificate& c, std::optional<RoomMapData> room,
                                              const QDateTime& printedAt) {
  std::vector<ReportBand> summary;
  // One slot is reserved for the head band and one for each seat line.
  summary.reserve(1 + c.Seats.size());
  summary.push_back(HeadBand(c));
  for (const CertifiedSeat& seat : c.Seats) summary.push_back(LineBand(seat));
  // A room map without seats is passed on as no room at all.
  if (room && room->Seats.empty()) room.reset();
  return TSignalLevelTestQuickReport(TitleBand(c, printedAt), std::move(summary), std::move(room));
}

}  // namespace vl
