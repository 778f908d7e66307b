#pragma once

#include <QDateTime>
#include <QPageLayout>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "ResultRow.h"
#include "RoomMap.h"
#include "TestHistory.h"
#include "Verdict.h"
#include "commthrd.h"

// The signal level test report: one model of every item on the page, computed once per print or
// export, which the printer, PDF, RTF and Excel renderers all draw from.
namespace vl {

class TestTable;
class TestRun;
struct TestParameters;
struct CuContactState;

// Positions and sizes on the report are 96-dpi pixels.
constexpr double PixelsPerMillimetre = 96 / 25.4;
constexpr int BandWidth = 681;
constexpr int TitleBandHeight = 155;
constexpr int ColumnHeaderBandHeight = 25;
constexpr int DetailBandHeight = 111;
// Margins in millimetres: left, right, top, bottom.
constexpr double LeftMarginMm = 20, RightMarginMm = 10, TopMarginMm = 10, BottomMarginMm = 10;

// Every text is Arial (Liberation Sans where Arial is not installed, with the same metrics).
struct ReportFont {
  int PointSize = 8;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool operator==(const ReportFont&) const = default;
  auto operator<=>(const ReportFont&) const = default;
};

// One left-aligned, one-line text at its place in its band, or a black rule.
struct ReportItem {
  const char* Name = "";  // the item's name; empty for fixed captions
  int X = 0;
  int Y = 0;
  int Width = 0;  // 0: as wide and high as its text
  int Height = 0;
  ReportFont Font;
  QString Text;
  bool Rule = false;
  std::optional<Rgb> Fill = std::nullopt;  // the box filled behind the text (a verdict's colour)
};

enum class BandKind { Title, ColumnHeader, Detail, Summary, SummaryHeading };

struct ReportBand {
  BandKind Kind = BandKind::Detail;
  int Height = 0;
  std::vector<ReportItem> Items;
  // The named item; null when there is none.
  const ReportItem* Find(std::string_view name) const;
};

// The items of a band as lines of text: tops within 4 px of a line's first top join that line,
// so a 12 pt caption and the 10 pt texts beside it read as one. Lines top to bottom, items left
// to right.
struct ItemLine {
  int Y = 0;
  std::vector<const ReportItem*> Items;
};
std::vector<ItemLine> LinesOf(const ReportBand& band);

// One seat on the verdict summary page.
struct SeatVerdict {
  std::int32_t SeatNumber = 0;
  std::int32_t DelegateUnitID = 0;
  UnitVerdict Verdict;
  QString Battery;  // as the grid shows it
};

// What the title block and the summary page show, read from the main window and the CU at the
// moment of printing.
struct ReportState {
  CuIdentity Identity;
  std::size_t ResultRows = 0;
  std::uint32_t ElapsedTestTime = 0;
  int SamplesPerMeasurement = 4;
  std::array<std::array<std::uint32_t, 3>, 4> CuChannelLevels{};  // max, min, mean per channel
  std::array<std::uint8_t, 4> MuteLevels{};
  bool MuteLevelsRead = false;
  bool Raw = true;
  bool CuContactEstablished = false;
  QDateTime PrintedAt;
  // The summary page, after the unit blocks; none without seats.
  VerdictThresholds Thresholds;
  VerdictSummary Verdicts;
  std::vector<SeatVerdict> Seats;
  // The room page after the others; none without seats.
  std::optional<RoomMapData> Room;
};
// The state of a test as it was kept: the one builder of every report, live or printed again
// from the history. The date of printing is left to the caller.
ReportState ReportStateOf(const ArchivedTest& test);
// The running or last test as the history would keep it now, dated now.
ReportState CurrentReportState(const sercomm& link, const TestRun& run,
                               const TestParameters& parameters, const CuContactState& contact,
                               const VerdictThresholds& thresholds);

// A paper size in its orientation, in 96-dpi pixels.
struct PageGeometry {
  double Width = 0;
  double Height = 0;
  static PageGeometry Of(const QPageLayout& layout);
  static PageGeometry A4Portrait();
};

struct PlacedBand {
  BandKind Kind = BandKind::Detail;
  std::size_t Detail = 0;  // index of a detail or summary band
  double Top = 0;          // from the paper's top edge
};

struct ReportPage {
  int Number = 1;
  ReportBand ColumnHeader;
  std::vector<PlacedBand> Bands;
};

// A unit block's texts from elsewhere than the test table (an archived test).
struct ReportUnitTexts {
  std::int32_t SeatNumber = 0;
  std::int32_t DelegateUnitID = 0;
  TableResults Results;
};

// Texts end to end in one string, in records of a fixed number of fields: a large report keeps
// its values without an object per text.
class PackedTexts {
 public:
  explicit PackedTexts(std::size_t fields) : fields_(fields) {}
  void Reserve(std::size_t records) { ends_.reserve(records * fields_); }
  void Add(QStringView text);
  std::size_t Records() const { return ends_.size() / fields_; }
  QString At(std::size_t record, std::size_t field) const { return View(record, field).toString(); }
  QStringView View(std::size_t record, std::size_t field) const;

 private:
  std::size_t fields_;
  QString texts_;
  std::vector<std::uint32_t> ends_;  // where each text ends in `texts_`
};

class TSignalLevelTestQuickReport {
 public:
  // `table` is the test table with its PrintThis filter on, or null when it could not be opened;
  // its visible rows, in their order, become the unit blocks.
  TSignalLevelTestQuickReport(const ReportState& state, const TestTable* table);
  // The same report with the unit blocks of `units`, in their order.
  TSignalLevelTestQuickReport(const ReportState& state, const std::vector<ReportUnitTexts>& units);
  // A report of bands made elsewhere (the venue certificate): `title` on the first page, the
  // `summary` bands (their heading first) below it, then the room page.
  TSignalLevelTestQuickReport(ReportBand title, std::vector<ReportBand> summary,
                              std::optional<RoomMapData> room);

  const ReportBand& Title() const { return title_; }
  // The unit blocks and the summary lines are made from their texts when asked for, so a large
  // report holds only the texts and a writer only the bands of the page at hand.
  std::size_t DetailCount() const { return details_.Records(); }
  ReportBand Detail(std::size_t index) const;
  // The summary page's heading band, then a band per seat (Fail, then Weak, then the others,
  // each by seat); none without seats. The column headings stand on every page of it.
  std::size_t SummaryCount() const;
  ReportBand Summary(std::size_t index) const;
  ReportBand SummaryHeading() const;
  ReportBand ColumnHeader(int pageNumber) const;

  // Bands are never split: a detail band that does not fit above the bottom margin starts the
  // next page under that page's column header. The summary starts a page of its own.
  std::vector<ReportPage> Paginate(const PageGeometry& page) const;
  ReportBand BandOf(const ReportPage& page, const PlacedBand& placed) const;

  // The values of the title block.
  void QuickRepBeforePrint(const ReportState& state);
  // Whether unit blocks are printed at all: only while the main window holds result rows.
  static bool QRBand1BeforePrint(const ReportState& state) { return state.ResultRows > 0; }

  // The room of the last test, drawn on a page of its own after the others.
  const std::optional<RoomMapData>& Room() const { return room_; }

 private:
  // The title block of `state`, without units.
  explicit TSignalLevelTestQuickReport(const ReportState& state);
  // Keeps a unit's texts; `field` gives the text of a field of the test table's row.
  void AddDetailBand(const std::function<QString(int field)>& field);
  void AddSummaryBands(const ReportState& state);

  int SummaryHeight(std::size_t index) const;

  ReportBand title_;
  PackedTexts details_;
  std::optional<ReportBand> summaryHead_;
  PackedTexts seatLines_;
  std::vector<std::uint8_t> seatLineVerdicts_;  // each seat line's verdict
  std::vector<std::uint8_t> reasonLines_;       // and the lines its reasons take
  std::optional<RoomMapData> room_;
  std::vector<ReportBand> made_;  // the summary bands of a report made elsewhere
};

// The thresholds as the summary pages state them: the Fail rule, then the Weak rule in two lines.
std::array<QString, 3> ThresholdRules(const VerdictThresholds& thresholds);

// "%3.2f" of a version in hundredths; "- - -" for 0 where the rule allows it.
QString ReportVersionText(unsigned hundredths);

}  // namespace vl
