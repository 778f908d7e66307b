// The venue certificate through the report model: its title block, a band per seat that never
// splits, and the room in the certificate's verdict colours.
#include <gtest/gtest.h>

#include "CertificateReport.h"
#include "HistoryReport.h"
#include "RoomLayout.h"

namespace vl {
namespace {

// 60 seats from tests 4 and 6; seat 30 weak for six reasons, seat 31's unit exchanged untested.
Certificate Sixty() {
  Certificate c;
  c.BaseId = 4;
  c.Tests = {{4, 1'797'000'000'000, 1'797'000'060'000}, {6, 1'797'000'600'000, 1'797'000'660'000}};
  c.From = c.Tests[0].StartedAt;
  c.To = c.Tests[1].EndedAt;
  c.Identity = {301, 215, 0, 310, 12345678, 2};
  for (std::int32_t seat = 1; seat <= 60; ++seat) {
    CertifiedSeat s;
    s.SeatNumber = seat;
    s.DelegateUnitID = 1000 + seat;
    s.Verdict.Value = Verdict::Pass;
    s.Battery = "5.859";
    s.TestId = seat % 2 ? 4 : 6;
    s.TestEndedAt = seat % 2 ? c.Tests[0].EndedAt : c.Tests[1].EndedAt;
    if (seat == 30) {
      s.Verdict.Value = Verdict::Weak;
      for (const char* r :
           {"CU audio 1: 21uV, margin 10.9 dB", "CU audio 2: 20uV", "CU audio 3: 21uV",
            "CU data: 20 uV", "DU audio: 19 uV", "DU data: 17 uV"})
        s.Verdict.Reasons.emplace_back(r);
    }
    if (seat == 31) {
      s = {seat, 2031, {}, "", 0, 0, 1031};
      s.Verdict.Reasons = {"unit exchanged (was 1031)"};
    }
    c.Counts.Add(s.Verdict.Value);
    c.Seats.push_back(s);
  }
  return c;
}

TEST(CertificateReport, TitleLinesPagesAndRoom) {
  const Certificate c = Sixty();
  const TSignalLevelTestQuickReport report = CertificateReport(
      c, PaperRoom(RoomLayout(), CertificateRoomSeats(c), 0), QDateTime::currentDateTime());
  const auto title = [&](const char* name) { return report.Title().Find(name)->Text; };
  EXPECT_EQ(title("HeaderQRLabel"), "Vantrel Install - Venue certificate");
  EXPECT_EQ(title("CUSerialQRLabel"), "12345678");
  EXPECT_EQ(title("CertificateTestsQRLabel"), "4 (base), 6");
  EXPECT_EQ(report.DetailCount(), 0u);
  ASSERT_EQ(report.SummaryCount(), 61u);
  EXPECT_EQ(report.Summary(0).Find("SummaryCountsQRLabel")->Text,
            "Pass 58, Weak 1, Fail 0, Not tested 1");

  // Seat 30: its texts on the first line, a reason on each line in the last column.
  const ReportBand weakBand = report.Summary(30), exchangedBand = report.Summary(31);
  const std::vector<ItemLine> weak = LinesOf(weakBand);
  ASSERT_EQ(weak.size(), 6u);
  QStringList first;
  for (const ReportItem* item : weak[0].Items) first << item->Text;
  EXPECT_EQ(first,
            QStringList({"30", "1030", "Weak", "- - - -", "5.859", "6",
                         HistoryDateText(c.Tests[1].EndedAt), "CU audio 1: 21uV, margin 10.9 dB"}));
  EXPECT_EQ(weak[5].Items.back()->Text, "DU data: 17 uV");
  EXPECT_EQ(weak[5].Items.back()->X, weak[0].Items.back()->X);
  const std::vector<ItemLine> exchanged = LinesOf(exchangedBand);
  ASSERT_EQ(exchanged.size(), 1u);
  QStringList texts;
  for (const ReportItem* item : exchanged[0].Items) texts << item->Text;
  EXPECT_EQ(texts, QStringList({"31", "2031", "Not tested", "- - - -", "- - - -", "-", "-",
                                "unit exchanged (was 1031)"}));

  // The title, then the heading and the lines from the first page on; no band overlaps the next
  // or the bottom margin, and every seat is placed once, in order.
  const PageGeometry a4 = PageGeometry::A4Portrait();
  const std::vector<ReportPage> pages = report.Paginate(a4);
  ASSERT_GE(pages.size(), 2u);
  EXPECT_EQ(pages[0].Bands[0].Kind, BandKind::Title);
  EXPECT_EQ(pages[0].Bands[2].Kind, BandKind::Summary);
  EXPECT_EQ(pages[0].Bands[2].Detail, 0u);
  std::size_t next = 0;
  for (const ReportPage& page : pages) {
    double end = 0;
    for (const PlacedBand& placed : page.Bands) {
      EXPECT_GE(placed.Top, end) << "page " << page.Number;
      end = placed.Top + report.BandOf(page, placed).Height;
      if (placed.Kind == BandKind::Summary) {
        EXPECT_EQ(placed.Detail, next++);
      }
    }
    EXPECT_LE(end, a4.Height - BottomMarginMm * PixelsPerMillimetre) << "page " << page.Number;
  }
  EXPECT_EQ(next, 61u);

  ASSERT_TRUE(report.Room());
  ASSERT_EQ(report.Room()->Seats.size(), 60u);
  EXPECT_EQ(report.Room()->Seats[29].Fill, VerdictFill(Verdict::Weak));
  EXPECT_EQ(report.Room()->Seats[30].Fill, RoomUntestedFill);
  EXPECT_EQ(report.Room()->Seats[0].Fill, VerdictFill(Verdict::Pass));
}

}  // namespace
}  // namespace vl
