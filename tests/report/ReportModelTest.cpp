// The report model: the title values, the unit blocks the filter passes and the page filling.
#include <gtest/gtest.h>

#include <QLocale>
#include <tuple>

#include "QRSignalLevelTest.h"
#include "ReportFile.h"
#include "ReportFixture.h"

namespace vl {
namespace {

// Returns a placeholder that names a missing item, so a failed comparison shows which item was
// absent rather than dereferencing null.
QString TitleText(const TSignalLevelTestQuickReport& report, const char* name) {
  const ReportItem* item = report.Title().Find(name);
  return item ? item->Text : QString("<no item %1>").arg(name);
}

TEST(ReportTitle, VersionsAndSerialFollowTheCuGeneration) {
  const struct {
    unsigned Cu, Du7k, Du8k, Du16k;
    std::uint32_t Serial;
    const char *CuText, *DuText, *SerialText;
  } cases[] = {
      {299, 215, 305, 310, 123456, "2.99", "2.15", "00123456"},
      {300, 215, 0, 310, 7, "3.00", "2.15, - - -, 3.10", "00000007"},
      {301, 0, 305, 1000, 99999999, "3.01", "- - -, 3.05, 10.00", "99999999"},
      {0, 0, 0, 0, 0, "0.00", "- - -", "00000000"},  // before any CU contact
  };
  for (const auto& c : cases) {
    ReportState state = test::SampleState();
    state.Identity.CuVersion = static_cast<std::uint16_t>(c.Cu);
    state.Identity.DuVersion7k = static_cast<std::uint16_t>(c.Du7k);
    state.Identity.DuVersion8k = static_cast<std::uint16_t>(c.Du8k);
    state.Identity.DuVersion16k = static_cast<std::uint16_t>(c.Du16k);
    state.Identity.CuSerialNumber = c.Serial;
    // No table is given, so only the title block is built.
    const TSignalLevelTestQuickReport report(state, nullptr);
    // Each failure is tagged with its case's CU version.
    SCOPED_TRACE(c.Cu);
    EXPECT_EQ(TitleText(report, "CUSoftwareVersionQRLabel"), c.CuText);
    EXPECT_EQ(TitleText(report, "DUSoftwareVersionQRLabel"), c.DuText);
    EXPECT_EQ(TitleText(report, "CUSerialQRLabel"), c.SerialText);
  }
}

TEST(ReportTitle, CountsTimeSamplesAndThePrintingTime) {
  const ReportState state = test::SampleState(3);
  const TSignalLevelTestQuickReport report(state, nullptr);
  EXPECT_EQ(TitleText(report, "HeaderQRLabel"), "Vantrel Install - Signal Level test report");
  EXPECT_EQ(TitleText(report, "UnitsQRLabel"), "3");
  // 3909 s is 1 h, 5 min and 9 s, so "01:05:09". The units count comes from ResultRows.
  EXPECT_EQ(TitleText(report, "TestTimeQRLabel"), "01:05:09");
  EXPECT_EQ(TitleText(report, "SamplesQRLabel"), "12");
  EXPECT_EQ(TitleText(report, "DateTimeQRSysData"),
            QLocale::system().toString(state.PrintedAt, QLocale::ShortFormat));
}

// Steps 18, 20, 19 and mute 60 on audio 1; 26 on data.
TEST(ReportTitle, CuLevelsAndMuteInTheUnitChosenAtPrinting) {
  const struct {
    bool Raw, Contact;
    std::array<const char*, 4> Audio1;  // min, max, mean, mute
    const char* DataMute;
  } cases[] = {
      {true, true, {"0.352", "0.391", "0.371", "1.172"}, "1.406"},
      {false, true, {"850uV", "950uV", "900uV", "201uV"}, "153uV"},  // the smaller EMF is Min
      {true, false, {"- - - -", "- - - -", "- - - -", "- - - -"}, "- - - -"},
  };
  for (const auto& c : cases) {
    ReportState state = test::SampleState();
    state.Raw = c.Raw;
    state.CuContactEstablished = c.Contact;
    const TSignalLevelTestQuickReport report(state, nullptr);
    SCOPED_TRACE(c.Audio1[0]);
    EXPECT_EQ(TitleText(report, "AudioOneRFNoiseMinQRLabelHeader"), c.Audio1[0]);
    EXPECT_EQ(TitleText(report, "AudioOneRFNoiseMaxQRLabelHeader"), c.Audio1[1]);
    EXPECT_EQ(TitleText(report, "AudioOneRFNoiseMeanQRLabelHeader"), c.Audio1[2]);
    EXPECT_EQ(TitleText(report, "AudioOneMuteQRLabelHeader"), c.Audio1[3]);
    EXPECT_EQ(TitleText(report, "DataMuteQRLabelHeader"), c.DataMute);
  }
}

TEST(ReportTitle, ItemsStandWhereTheLayoutPutsThem) {
  const TSignalLevelTestQuickReport report(test::SampleState(), nullptr);
  const struct {
    const char* Name;
    int X, Y, Points;
  } cases[] = {{"HeaderQRLabel", 8, 4, 12},
               {"DateTimeQRSysData", 454, 4, 12},
               {"CUSerialQRLabel", 96, 53, 8},
               {"SamplesQRLabel", 96, 133, 8},
               {"AudioThreeRFNoiseMaxQRLabelHeader", 496, 69, 8},
               {"DataMuteQRLabelHeader", 609, 101, 8}};
  for (const auto& c : cases) {
    const ReportItem* item = report.Title().Find(c.Name);
    ASSERT_NE(item, nullptr) << c.Name;
    EXPECT_EQ(std::tuple(item->X, item->Y, item->Font.PointSize), std::tuple(c.X, c.Y, c.Points))
        << c.Name;
  }
  EXPECT_EQ(report.Title().Height, 155);
  const ReportItem* divider = report.Title().Find("DividerQRShape");
  ASSERT_NE(divider, nullptr);
  EXPECT_TRUE(divider->Rule);
  EXPECT_EQ(std::tuple(divider->Y, divider->Width, divider->Height), std::tuple(153, 680, 1));
}

TEST(ReportDetails, OnlyTheRowsOfTheLastTestInTableOrder) {
  test::ReportTable t;
  // Rows are added seat 3, 2, 1. The scope keeps only PrintThis rows, and seat 1 still comes
  // first: the details follow the table's order, not the order of insertion.
  t.AddUnit(3, 1003, true, {{TestTable::DUBatteryMeanLevel, "5.830"}});
  t.AddUnit(2, 1002, false);
  t.AddUnit(1, 1001, true);
  const PrintedRowsScope rows(&t.Table);
  const TSignalLevelTestQuickReport report(test::SampleState(), rows.Table());
  ASSERT_EQ(report.DetailCount(), 2u);
  const ReportBand first = report.Detail(0);
  const ReportBand second = report.Detail(1);
  EXPECT_EQ(first.Find("SeatNumberQRDBText")->Text, "1");
  EXPECT_EQ(first.Find("UnitIDQRDBText")->Text, "1001");
  // AddUnit sets ContactCounter to seat * 10 and NoContactCounter to seat, so seat 1 shows "10"
  // and "1".
  EXPECT_EQ(first.Find("GoodContactQRDBText")->Text, "10");
  EXPECT_EQ(first.Find("FailedContactQRDBText")->Text, "1");
  EXPECT_EQ(first.Find("CUDCMaxLevel")->Text.toStdString(),
            test::ReportTable::LevelText(1, TestTable::CUDCMaxLevel));
  EXPECT_EQ(second.Find("SeatNumberQRDBText")->Text, "3");
  EXPECT_EQ(second.Find("DUBatteryMeanLevel")->Text, "5.830");
  const ReportItem* mean = second.Find("DUBatteryMeanLevel");
  EXPECT_EQ(std::tuple(mean->X, mean->Y, mean->Width, mean->Height), std::tuple(615, 86, 50, 17));
  // The height of one unit block, which pagination uses to fit units onto a page.
  EXPECT_EQ(first.Height, 111);
}

// Everything a writer draws of an item, its name as text.
using DrawnItem = std::tuple<std::string, int, int, int, int, ReportFont, QString, bool>;
// Turns each item into a tuple, so that one EXPECT_EQ compares every drawn property and prints
// both sides on a mismatch.
std::vector<DrawnItem> Drawn(const ReportBand& band) {
  std::vector<DrawnItem> items;
  for (const ReportItem& i : band.Items)
    items.emplace_back(i.Name, i.X, i.Y, i.Width, i.Height, i.Font, i.Text, i.Rule);
  return items;
}

// The unit blocks are made when a page asks for them, from texts kept end to end: the table's
// rows and an archived test's units give the same pages, and no text runs into its neighbour.
TEST(ReportDetails, BandsMadeOnDemandAreTheSameFromTheTableAndFromArchivedUnits) {
  // An empty level and a text with a comma and a micro sign. Both sources must carry them
  // unchanged, the empty one included.
  const std::map<TestTable::Field, std::string> odd = {
      {TestTable::CUACOneMinLevel, ""}, {TestTable::DUBatteryMeanLevel, "5,83 \u00b5V"}};
  test::ReportTable t;
  std::vector<ReportUnitTexts> units;
  for (int seat = 1; seat <= 9; ++seat) {
    const auto& texts = seat == 8 ? odd : std::map<TestTable::Field, std::string>{};
    t.AddUnit(seat, 1000 + seat, true, texts);
    // The archived unit is filled the way AddUnit fills its row: the same counters, and levels
    // from CUACOneMinLevel onward in field order.
    ReportUnitTexts u{seat, 1000 + seat, {}};
    u.Results.ContactCounter = seat * 10;
    u.Results.NoContactCounter = seat;
    for (std::size_t l = 0; l < u.Results.Levels.size(); ++l) {
      const auto field = static_cast<TestTable::Field>(TestTable::CUACOneMinLevel + l);
      const auto given = texts.find(field);
      u.Results.Levels[l] =
          given != texts.end() ? given->second : test::ReportTable::LevelText(seat, field);
    }
    units.push_back(u);
  }
  const PrintedRowsScope rows(&t.Table);
  const ReportState state = test::WithVerdicts(test::SampleState(9), 9);
  const TSignalLevelTestQuickReport fromTable(state, rows.Table());
  const TSignalLevelTestQuickReport fromUnits(state, units);

  // Nine units fill page 1 (seven) and part of page 2; the summary of nine verdicts takes a third
  // page.
  const auto pages = fromTable.Paginate(PageGeometry::A4Portrait());
  const auto unitPages = fromUnits.Paginate(PageGeometry::A4Portrait());
  ASSERT_EQ(pages.size(), 3u) << "units, then the summary on a page of its own";
  ASSERT_EQ(unitPages.size(), pages.size());
  std::size_t details = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    ASSERT_EQ(unitPages[p].Bands.size(), pages[p].Bands.size());
    for (std::size_t b = 0; b < pages[p].Bands.size(); ++b) {
      const ReportBand band = fromTable.BandOf(pages[p], pages[p].Bands[b]);
      EXPECT_EQ(Drawn(band), Drawn(fromUnits.BandOf(unitPages[p], unitPages[p].Bands[b])))
          << "page " << p + 1 << ", band " << b;
      if (band.Kind == BandKind::Detail) {
        // Detail bands across all pages count seats 1 to 9 without gaps, and the band a page asks
        // for equals Detail at the same index.
        EXPECT_EQ(band.Find("SeatNumberQRDBText")->Text, QString::number(++details));
        EXPECT_EQ(Drawn(band), Drawn(fromTable.Detail(details - 1)));
      }
    }
  }
  EXPECT_EQ(details, 9u);

  // Index 7 is seat 8, the one given the odd texts.
  const ReportBand eighth = fromUnits.Detail(7);
  EXPECT_EQ(eighth.Find("CUACOneMinLevel")->Text, "");
  EXPECT_EQ(eighth.Find("CUACOneMaxLevel")->Text.toStdString(),
            test::ReportTable::LevelText(8, TestTable::CUACOneMaxLevel));
  EXPECT_EQ(eighth.Find("DUBatteryMeanLevel")->Text, QString::fromUtf8("5,83 \u00b5V"));
  EXPECT_EQ(eighth.Find("FailedContactQRDBText")->Text, "8");
  EXPECT_EQ(fromUnits.Detail(8).Find("UnitIDQRDBText")->Text, "1009");
}

TEST(ReportDetails, NoUnitBlocksWithoutResultRows) {
  test::ReportTable t;
  t.AddUnit(1, 1001, true);
  const PrintedRowsScope rows(&t.Table);
  // ResultRows is 0, so the printed row in the table yields no unit block.
  const TSignalLevelTestQuickReport report(test::SampleState(0), rows.Table());
  EXPECT_EQ(report.DetailCount(), 0u);
  const auto pages = report.Paginate(PageGeometry::A4Portrait());
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].Bands.size(), 2u) << "the title block and the column header";
  EXPECT_EQ(pages[0].Bands[1].Kind, BandKind::ColumnHeader);
}

TEST(ReportTable, TheScopeFiltersAndAlwaysRestores) {
  test::ReportTable t;
  t.AddUnit(1, 1001, true);
  t.AddUnit(2, 1002, false);
  t.AddUnit(3, 1003, true);
  ASSERT_TRUE(t.Table.Locate(TestTable::SeatNumber, 2));
  int told = 0;
  // Counts view notifications, to show the scope suspends the displays while it filters.
  t.Table.SetViewListener([&](TestTable::ViewChange) { ++told; });
  {
    const PrintedRowsScope rows(&t.Table);
    EXPECT_EQ(t.Table.RowCount(), 2);
    EXPECT_TRUE(t.Table.ControlsDisabled());
    EXPECT_EQ(told, 0) << "the displays are suspended";
  }
  // After the scope every row is back, controls are enabled and seat 2 is current again.
  EXPECT_EQ(t.Table.RowCount(), 3);
  EXPECT_FALSE(t.Table.ControlsDisabled());
  EXPECT_EQ(t.Table.AsInteger(TestTable::SeatNumber), 2) << "back on the row that was current";
}

// Seats fill A4 portrait 7, then 9 a page; landscape and Letter hold what fits there.
TEST(ReportPages, DetailBandsFillTheRealPage) {
  test::ReportTable t;
  t.AddUnits(25);
  const PrintedRowsScope rows(&t.Table);
  const TSignalLevelTestQuickReport report(test::SampleState(25), rows.Table());
  const struct {
    QPageSize::PageSizeId Size;
    QPageLayout::Orientation Orientation;
    std::vector<std::size_t> PerPage;
  } cases[] = {
      {QPageSize::A4, QPageLayout::Portrait, {7, 9, 9}},
      {QPageSize::A4, QPageLayout::Landscape, {4, 6, 6, 6, 3}},
      {QPageSize::Letter, QPageLayout::Portrait, {7, 8, 8, 2}},
  };
  for (const auto& c : cases) {
    // Zero margins are passed to the layout, so the counts per page depend only on the paper size
    // and orientation. A4 portrait holds fewer units on page 1 because the title block is there.
    const auto pages = report.Paginate(
        PageGeometry::Of(QPageLayout(QPageSize(c.Size), c.Orientation, QMarginsF())));
    std::vector<std::size_t> perPage;
    std::size_t next = 0;
    for (const ReportPage& page : pages) {
      std::size_t details = 0;
      for (const PlacedBand& placed : page.Bands) {
        if (placed.Kind != BandKind::Detail) continue;
        EXPECT_EQ(placed.Detail, next++) << "every unit once, in order";
        ++details;
      }
      perPage.push_back(details);
      // On page 1 the column header follows the title block; later pages start with it. Its page
      // number matches the page.
      EXPECT_EQ(page.Bands[page.Number == 1 ? 1 : 0].Kind, BandKind::ColumnHeader);
      EXPECT_EQ(page.ColumnHeader.Find("PageNumberQRSysData")->Text, QString::number(page.Number));
    }
    EXPECT_EQ(perPage, c.PerPage) << c.Size << " " << c.Orientation;
  }
  const auto a4 = report.Paginate(PageGeometry::A4Portrait());
  const double top = 10 * PixelsPerMillimetre;
  // 10 mm top margin; the title block is 155 high and the column header 25, so the first unit
  // starts 180 below the margin.
  EXPECT_DOUBLE_EQ(a4[0].Bands[2].Top, top + 155 + 25) << "first unit under title and header";
  EXPECT_DOUBLE_EQ(a4[1].Bands[1].Top, top + 25) << "next page: under its column header";
}

// The summary starts a page of its own after the unit blocks, Fail and Weak seats first, each
// verdict in its colour, every reason wrapped in its column; its seat lines run on to further
// pages under the column headings again.
TEST(ReportSummary, APageOfItsOwnAfterTheUnits) {
  test::ReportTable t;
  t.AddUnits(3);
  const PrintedRowsScope rows(&t.Table);
  const TSignalLevelTestQuickReport plain(test::SampleState(3), rows.Table());
  // SampleState has no seats, so there is no summary and a single page.
  EXPECT_EQ(plain.SummaryCount(), 0u) << "no seats, no summary";
  EXPECT_EQ(plain.Paginate(PageGeometry::A4Portrait()).size(), 1u);

  // Sixty seats: seat 1 passes, seat 2 is weak, the rest are not tested. Seat 41 (index 40) is
  // made Fail afterwards. The counts line still says Fail 0, because WithVerdicts added its counts
  // before that change.
  ReportState state = test::WithVerdicts(test::SampleState(3), 60);
  state.Seats[1].Verdict.Reasons = {
      "CU audio 1: 100 uV, margin 33.4 dB, 3.0 dB above the mute "
      "level 71 uV",
      "missed 3 of 4 contacts", "battery 4.395 V"};
  state.Seats[40].Verdict.Value = Verdict::Fail;
  state.Seats[40].Verdict.Reasons = {"another unit (1002) answered"};
  const TSignalLevelTestQuickReport report(state, rows.Table());
  // One heading band plus one line per seat.
  ASSERT_EQ(report.SummaryCount(), 61u);
  EXPECT_EQ(report.Summary(0).Find("SummaryCountsQRLabel")->Text,
            QString("Pass 1, Weak 1, Fail 0, Not tested 58"));
  const auto texts = [&](std::size_t index) {
    std::vector<QString> line;
    for (const ReportItem& item : report.Summary(index).Items) line.push_back(item.Text);
    return line;
  };
  // Fail comes first. A seat without a margin shows "- - - -" in the margin, channel and battery
  // columns.
  EXPECT_EQ(texts(1), (std::vector<QString>{"41", "1041", "Fail", "- - - -", "- - - -", "- - - -",
                                            "another unit (1002) answered"}));
  // The reasons are joined with "; " and wrapped into three lines within their column.
  EXPECT_EQ(texts(2),
            (std::vector<QString>{"2", "1002", "Weak", "- - - -", "- - - -", "- - - -",
                                  "CU audio 1: 100 uV, margin 33.4 dB, 3.0 dB above the",
                                  "mute level 71 uV; missed 3 of 4 contacts; battery", "4.395 V"}));
  EXPECT_EQ(texts(3),
            (std::vector<QString>{"1", "1001", "Pass", "40.0 dB", "CU audio 2", "5.859"}));
  EXPECT_EQ(texts(4)[0], "3") << "then by seat";
  // One 17-high line plus 13 for each further line of reasons.
  EXPECT_EQ(report.Summary(2).Height, 17 + 2 * 13) << "three lines of reasons";
  EXPECT_EQ(report.Summary(2).Items[2].Fill, VerdictFill(Verdict::Weak));
  EXPECT_EQ(report.Summary(1).Items[2].Fill, VerdictFill(Verdict::Fail));

  const auto pages = report.Paginate(PageGeometry::A4Portrait());
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].Bands.back().Kind, BandKind::Detail) << "the units keep their page";
  std::size_t next = 0;
  // Summary pages start with the column header. Only the first summary page has the heading band,
  // at summary index 0; every page then has the column headings before its seat lines.
  for (std::size_t p = 1; p < pages.size(); ++p) {
    const auto& bands = pages[p].Bands;
    EXPECT_EQ(bands[0].Kind, BandKind::ColumnHeader);
    std::size_t b = 1;
    if (p == 1) {
      EXPECT_EQ(bands[b].Kind, BandKind::Summary);
      EXPECT_EQ(bands[b++].Detail, next++) << "the heading band";
    }
    EXPECT_EQ(bands[b++].Kind, BandKind::SummaryHeading) << "the column headings, page " << p;
    for (; b < bands.size(); ++b) {
      EXPECT_EQ(bands[b].Kind, BandKind::Summary);
      EXPECT_EQ(bands[b].Detail, next++) << "every line once, in order";
    }
  }
  EXPECT_EQ(next, 61u);
  const double top = 10 * PixelsPerMillimetre;
  EXPECT_DOUBLE_EQ(pages[1].Bands[1].Top, top + 25);
  const PlacedBand& last = pages[1].Bands.back();
  // The last summary line on the first summary page ends above the 10 mm bottom margin.
  EXPECT_LE(last.Top + 17, PageGeometry::A4Portrait().Height - 10 * PixelsPerMillimetre);
}

}  // namespace
}  // namespace vl
