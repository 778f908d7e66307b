#include "QRSignalLevelTest.h"

#include <QLocale>
#include <QRectF>
#include <algorithm>
#include <map>
#include <mutex>

#include "LevelFormat.h"
#include "TestRun.h"
#include "TestTable.h"
#include "TestTime.h"

namespace vl {

namespace {

constexpr ReportFont Plain8{8};
constexpr ReportFont Caption10{10, true, false, true};  // bold underlined
constexpr ReportFont Italic10{10, false, true};
constexpr ReportFont Plain10{10};
constexpr ReportFont Bold12{12, true};

constexpr int LineJoinDistance = 4;
constexpr int SummaryHeadBandHeight = 150;
constexpr int SummaryLineBandHeight = 17;

// The summary's columns: seat, unit, verdict, worst margin, its channel, battery.
constexpr std::array<int, 6> SummaryColumns = {0, 96, 193, 290, 387, 483};

// Every unit's block repeats the same few captions: one shared copy of each text, so a large
// report holds only its values.
QString CaptionText(const char* text) {
  static std::mutex mutex;
  static std::map<const char*, QString> texts;
  const std::lock_guard lock(mutex);
  const auto [found, added] = texts.try_emplace(text);
  if (added) found->second = QString::fromLatin1(text);
  return found->second;
}

ReportItem Caption(int x, int y, ReportFont font, const char* text) {
  return {"", x, y, 0, 0, font, CaptionText(text)};
}

ReportItem Label(const char* name, int x, int y, ReportFont font) {
  return {name, x, y, 0, 0, font, {}};
}

struct ChannelBlock {
  int X;
  const char* Heading;
  std::array<const char*, 4> Names;  // min, max, mean, mute
};

constexpr std::array<ChannelBlock, 4> ChannelBlocks = {{
    {227,
     "Audio 1 Noise:",
     {"AudioOneRFNoiseMinQRLabelHeader", "AudioOneRFNoiseMaxQRLabelHeader",
      "AudioOneRFNoiseMeanQRLabelHeader", "AudioOneMuteQRLabelHeader"}},
    {340,
     "Audio 2 Noise:",
     {"AudioTwoRFNoiseMinQRLabelHeader", "AudioTwoRFNoiseMaxQRLabelHeader",
      "AudioTwoRFNoiseMeanQRLabelHeader", "AudioTwoMuteQRLabelHeader"}},
    {454,
     "Audio 3 Noise:",
     {"AudioThreeRFNoiseMinQRLabelHeader", "AudioThreeRFNoiseMaxQRLabelHeader",
      "AudioThreeRFNoiseMeanQRLabelHeader", "AudioThreeMuteQRLabelHeader"}},
    {567,
     "Data Noise:",
     {"DataRFNoiseMinQRLabelHeader", "DataRFNoiseMaxQRLabelHeader", "DataRFNoiseMeanQRLabelHeader",
      "DataMuteQRLabelHeader"}},
}};

struct LevelBlock {
  int X;
  int V;
  const char* Heading;
  std::array<TestTable::Field, 3> Fields;  // min, max, mean
};

constexpr std::array<LevelBlock, 7> LevelBlocks = {{
    {0,
     34,
     "CU Audio 1:",
     {TestTable::CUACOneMinLevel, TestTable::CUACOneMaxLevel, TestTable::CUACOneMeanLevel}},
    {96,
     132,
     "CU Audio 2:",
     {TestTable::CUACTwoMinLevel, TestTable::CUACTwoMaxLevel, TestTable::CUACTwoMeanLevel}},
    {193,
     229,
     "CU Audio 3:",
     {TestTable::CUACThreeMinLevel, TestTable::CUACThreeMaxLevel, TestTable::CUACThreeMeanLevel}},
    {290,
     326,
     "CU Data:",
     {TestTable::CUDCMinLevel, TestTable::CUDCMaxLevel, TestTable::CUDCMeanLevel}},
    {387,
     423,
     "DU Audio:",
     {TestTable::DUAudioMinLevel, TestTable::DUAudioMaxLevel, TestTable::DUAudioMeanLevel}},
    {483,
     519,
     "DU Data:",
     {TestTable::DUDataMinLevel, TestTable::DUDataMaxLevel, TestTable::DUDataMeanLevel}},
    {579,
     615,
     "DU Battery:",
     {TestTable::DUBatteryMinLevel, TestTable::DUBatteryMaxLevel, TestTable::DUBatteryMeanLevel}},
}};

constexpr std::array<const char*, 4> RowCaptions = {"Min:", "Max:", "Mean:", "Mute:"};

// The fields a unit block shows, in the order the report keeps their texts.
constexpr std::array<TestTable::Field, 4> CounterFields = {
    TestTable::SeatNumber, TestTable::DelegateUnitID, TestTable::ContactCounter,
    TestTable::NoContactCounter};
constexpr std::size_t LevelFieldCount =
    TestTable::DUBatteryMeanLevel - TestTable::CUACOneMinLevel + 1;
constexpr std::size_t DetailFieldCount = CounterFields.size() + LevelFieldCount;

std::size_t DetailPosition(TestTable::Field field) {
  const auto counter = std::find(CounterFields.begin(), CounterFields.end(), field);
  if (counter != CounterFields.end())
    return static_cast<std::size_t>(counter - CounterFields.begin());
  return CounterFields.size() + static_cast<std::size_t>(field - TestTable::CUACOneMinLevel);
}

// A unit's block; `field` gives the text of one of its fields.
ReportBand MakeDetailBand(const std::function<QString(TestTable::Field)>& field) {
  ReportBand band{BandKind::Detail, DetailBandHeight, {}};
  auto& items = band.Items;
  items.reserve(8 + LevelBlocks.size() * 7);
  items.push_back(Caption(0, 4, Bold12, "Seat:"));
  items.push_back({"SeatNumberQRDBText", 46, 4, 41, 20, Bold12, field(TestTable::SeatNumber)});
  items.push_back(Caption(113, 6, Plain10, "Unit ID:"));
  items.push_back({"UnitIDQRDBText", 163, 6, 80, 19, Plain10, field(TestTable::DelegateUnitID)});
  items.push_back(Caption(340, 6, Plain10, "Contact:"));
  items.push_back(
      {"GoodContactQRDBText", 396, 6, 50, 17, Plain10, field(TestTable::ContactCounter)});
  items.push_back(Caption(454, 6, Plain10, "No contact:"));
  items.push_back(
      {"FailedContactQRDBText", 528, 6, 50, 17, Plain10, field(TestTable::NoContactCounter)});
  for (const LevelBlock& block : LevelBlocks) {
    items.push_back(Caption(block.X, 38, {8, false, false, true}, block.Heading));
    for (std::size_t i = 0; i < 3; ++i) {
      const int y = 54 + 16 * static_cast<int>(i);
      items.push_back(Caption(block.X, y, {8, false, true}, RowCaptions[i]));
      items.push_back({TestTable::Fields()[block.Fields[i]].Name.data(), block.V, y, 50, 17, Plain8,
                       field(block.Fields[i])});
    }
  }
  return band;
}

ReportBand MakeTitleBand() {
  ReportBand band{BandKind::Title, TitleBandHeight, {}};
  auto& items = band.Items;
  items.push_back(Caption(8, 4, Bold12, "Vantrel Install - Signal Level test report"));
  items.back().Name = "HeaderQRLabel";
  items.push_back(Label("DateTimeQRSysData", 454, 4, {12}));
  const struct {
    int X, Y;
    const char* Caption;
    const char* Name;
  } fields[] = {{8, 33, "CU version:", "CUSoftwareVersionQRLabel"},
                {96, 33, "CU serial:", "CUSerialQRLabel"},
                {8, 73, "Units:", "UnitsQRLabel"},
                {96, 73, "DU version:", "DUSoftwareVersionQRLabel"},
                {8, 113, "Test time:", "TestTimeQRLabel"},
                {96, 113, "Samples:", "SamplesQRLabel"}};
  for (const auto& f : fields) {
    items.push_back(Caption(f.X, f.Y, Caption10, f.Caption));
    items.push_back(Label(f.Name, f.X, f.Y + 20, Plain8));
  }
  for (const ChannelBlock& block : ChannelBlocks) {
    items.push_back(Caption(block.X, 33, Caption10, block.Heading));
    for (std::size_t i = 0; i < 4; ++i) {
      const int y = 53 + 16 * static_cast<int>(i);
      items.push_back(Caption(block.X, y, Italic10, RowCaptions[i]));
      items.push_back(Label(block.Names[i], block.X + 42, y, Plain8));
    }
  }
  ReportItem divider{"DividerQRShape", 0, 153, 680, 1, Plain8, {}};
  divider.Rule = true;
  items.push_back(divider);
  return band;
}

ReportItem* FindItem(ReportBand& band, std::string_view name) {
  return const_cast<ReportItem*>(std::as_const(band).Find(name));
}

QString DuVersionText(unsigned hundredths) {
  return hundredths == 0 ? QStringLiteral("- - -") : ReportVersionText(hundredths);
}

}  // namespace

const ReportItem* ReportBand::Find(std::string_view name) const {
  const auto found =
      std::find_if(Items.begin(), Items.end(), [&](const ReportItem& i) { return name == i.Name; });
  return found == Items.end() ? nullptr : &*found;
}

std::vector<ItemLine> LinesOf(const ReportBand& band) {
  std::vector<const ReportItem*> items;
  items.reserve(band.Items.size());
  for (const ReportItem& item : band.Items) items.push_back(&item);
  std::stable_sort(items.begin(), items.end(),
                   [](const ReportItem* a, const ReportItem* b) { return a->Y < b->Y; });
  std::vector<ItemLine> lines;
  for (const ReportItem* item : items) {
    if (lines.empty() || item->Y - lines.back().Y > LineJoinDistance)
      lines.push_back({item->Y, {}});
    lines.back().Items.push_back(item);
  }
  for (ItemLine& line : lines)
    std::stable_sort(line.Items.begin(), line.Items.end(),
                     [](const ReportItem* a, const ReportItem* b) { return a->X < b->X; });
  return lines;
}

void PackedTexts::Add(QStringView text) {
  texts_ += text;
  ends_.push_back(static_cast<std::uint32_t>(texts_.size()));
}

QStringView PackedTexts::View(std::size_t record, std::size_t field) const {
  const std::size_t at = record * fields_ + field;
  const std::uint32_t begin = at == 0 ? 0 : ends_[at - 1];
  return QStringView(texts_).sliced(begin, ends_[at] - begin);
}

QString ReportVersionText(unsigned hundredths) {
  return QString::asprintf("%u.%02u", hundredths / 100, hundredths % 100);
}

ReportState CurrentReportState(const sercomm& link, const TestRun& run,
                               const TestParameters& parameters, const CuContactState& contact,
                               const VerdictThresholds& thresholds) {
  ReportState state;
  state.Identity = link.Identity();
  state.ResultRows = run.Rows().size();
  state.ElapsedTestTime = run.ElapsedTestTime();
  state.SamplesPerMeasurement = parameters.SampleCount;
  state.CuChannelLevels = run.CuChannelLevels();
  state.MuteLevels = run.MuteLevels();
  state.Raw = parameters.Raw;
  state.CuContactEstablished = contact.CuContactEstablished.load();
  state.PrintedAt = QDateTime::currentDateTime();
  state.Thresholds = thresholds;
  const RunVerdicts verdicts =
      JudgeRows(run.Rows(), run.CuNoise(), contact.DuMeasurementsSupported, thresholds);
  state.Verdicts = verdicts.Summary;
  for (std::size_t r = 0; r < run.Rows().size(); ++r) {
    const ResultRow& row = run.Rows()[r];
    state.Seats.push_back(
        {row.SeatNumber, row.DelegateUnitID, verdicts.Units[r],
         QString::fromStdString(GridCellText(row, 9, parameters.Raw, state.CuContactEstablished,
                                             contact.DuMeasurementsSupported))
             .trimmed()});
  }
  return state;
}

PageGeometry PageGeometry::Of(const QPageLayout& layout) {
  const QRectF full = layout.fullRectPoints();
  return {full.width() * 96 / 72, full.height() * 96 / 72};
}

PageGeometry PageGeometry::A4Portrait() {
  return Of(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
}

TSignalLevelTestQuickReport::TSignalLevelTestQuickReport(const ReportState& state)
    : title_(MakeTitleBand()), details_(DetailFieldCount), seatLines_(SummaryColumns.size()) {
  QuickRepBeforePrint(state);
}

TSignalLevelTestQuickReport::TSignalLevelTestQuickReport(const ReportState& state,
                                                         const TestTable* table)
    : TSignalLevelTestQuickReport(state) {
  if (state.Room && !state.Room->Seats.empty()) room_ = state.Room;
  if (!table || !QRBand1BeforePrint(state)) return;
  const int rows = table->RowCount();
  details_.Reserve(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row)
    AddDetailBand([&](int f) {
      return QString::fromStdString(table->TextAt(row, static_cast<TestTable::Field>(f)));
    });
  AddSummaryBands(state);
}

TSignalLevelTestQuickReport::TSignalLevelTestQuickReport(const ReportState& state,
                                                         const std::vector<ReportUnitTexts>& units)
    : TSignalLevelTestQuickReport(state) {
  if (!QRBand1BeforePrint(state)) return;
  details_.Reserve(units.size());
  for (const ReportUnitTexts& u : units)
    AddDetailBand([&](int f) -> QString {
      switch (f) {
        case TestTable::SeatNumber:
          return QString::number(u.SeatNumber);
        case TestTable::DelegateUnitID:
          return QString::number(u.DelegateUnitID);
        case TestTable::ContactCounter:
          return QString::number(u.Results.ContactCounter);
        case TestTable::NoContactCounter:
          return QString::number(u.Results.NoContactCounter);
        default:
          return QString::fromStdString(
              u.Results.Levels[static_cast<std::size_t>(f - TestTable::CUACOneMinLevel)]);
      }
    });
  AddSummaryBands(state);
}

TSignalLevelTestQuickReport::TSignalLevelTestQuickReport(ReportBand title,
                                                         std::vector<ReportBand> summary,
                                                         std::optional<RoomMapData> room)
    : title_(std::move(title)),
      details_(DetailFieldCount),
      seatLines_(SummaryColumns.size()),
      room_(std::move(room)),
      made_(std::move(summary)) {}

std::array<QString, 2> ThresholdRules(const VerdictThresholds& t) {
  const auto value = [&](ThresholdField f) {
    return QString::fromStdString(ThresholdText(ThresholdValue(t, f))) + u' ' +
           QLatin1String(ThresholdUnit(f));
  };
  return {"Fail: no answer, EMF below " + value(ThresholdField::FailEmf) + " or margin below " +
              value(ThresholdField::FailMarginDb),
          "Weak: EMF below " + value(ThresholdField::WeakEmf) + ", margin below " +
              value(ThresholdField::WeakMarginDb) + " or battery below " +
              value(ThresholdField::BatteryLow)};
}

void TSignalLevelTestQuickReport::AddSummaryBands(const ReportState& state) {
  if (state.Seats.empty()) return;
  const std::array<QString, 2> rules = ThresholdRules(state.Thresholds);
  ReportBand head{BandKind::Summary, SummaryHeadBandHeight, {}};
  auto& items = head.Items;
  items.push_back(Caption(8, 4, Bold12, "Verdict summary"));
  items.push_back(Caption(8, 33, Caption10, "Thresholds:"));
  items.push_back({"SummaryFailQRLabel", 8, 53, 0, 0, Plain8, rules[0]});
  items.push_back({"SummaryWeakQRLabel", 8, 69, 0, 0, Plain8, rules[1]});
  items.push_back(Caption(8, 93, Caption10, "Seats:"));
  items.push_back({"SummaryCountsQRLabel", 8, 113, 0, 0, Plain10,
                   QString::fromStdString(state.Verdicts.Text())});
  constexpr std::array<const char*, 6> headings = {"Seat",         "Unit ID", "Verdict",
                                                   "Worst margin", "Channel", "Battery"};
  for (std::size_t c = 0; c < headings.size(); ++c)
    items.push_back(Caption(SummaryColumns[c], 133, {8, false, false, true}, headings[c]));
  summaryHead_ = std::move(head);

  for (const SeatVerdict& seat : state.Seats) {
    const UnitVerdict& v = seat.Verdict;
    const std::array<QString, 6> texts = {
        QString::number(seat.SeatNumber),
        QString::number(seat.DelegateUnitID),
        QLatin1String(VerdictText(v.Value)),
        v.WorstMarginDb ? QString::fromStdString(FormatDb(*v.WorstMarginDb)) + " dB" : "- - - -",
        v.WorstMarginDb
            ? QLatin1String(VerdictChannelNames[static_cast<std::size_t>(v.WorstChannel)])
            : QLatin1String("- - - -"),
        seat.Battery};
    for (const QString& text : texts) seatLines_.Add(text);
  }
}

void TSignalLevelTestQuickReport::QuickRepBeforePrint(const ReportState& state) {
  const CuIdentity& id = state.Identity;
  const auto set = [this](const char* name, const QString& text) {
    FindItem(title_, name)->Text = text;
  };
  set("DateTimeQRSysData", QLocale::system().toString(state.PrintedAt, QLocale::ShortFormat));
  set("CUSoftwareVersionQRLabel", ReportVersionText(id.CuVersion));
  set("CUSerialQRLabel", QString::fromStdString(SerialText(id.CuSerialNumber)));
  set("UnitsQRLabel", QString::number(state.ResultRows));
  QString du = DuVersionText(id.DuVersion7k);
  if (id.CuVersion >= 300)
    du += ", " + DuVersionText(id.DuVersion8k) + ", " + DuVersionText(id.DuVersion16k);
  set("DUSoftwareVersionQRLabel", du);
  set("TestTimeQRLabel", QString::fromStdString(FormatTestTime(state.ElapsedTestTime)));
  set("SamplesQRLabel", QString::number(state.SamplesPerMeasurement));
  const auto level = [&state](std::uint32_t step) {
    return QString::fromStdString(
        FormatLevel(static_cast<int>(step), state.Raw, state.CuContactEstablished));
  };
  for (std::size_t c = 0; c < ChannelBlocks.size(); ++c) {
    const auto& levels = state.CuChannelLevels[c];  // max, min, mean
    const std::array<std::uint32_t, 4> steps = {levels[1], levels[0], levels[2],
                                                state.MuteLevels[c]};
    for (std::size_t i = 0; i < 4; ++i) set(ChannelBlocks[c].Names[i], level(steps[i]));
  }
}

void TSignalLevelTestQuickReport::AddDetailBand(const std::function<QString(int field)>& field) {
  for (const TestTable::Field f : CounterFields) details_.Add(field(f));
  for (std::size_t i = 0; i < LevelFieldCount; ++i)
    details_.Add(field(TestTable::CUACOneMinLevel + static_cast<int>(i)));
}

ReportBand TSignalLevelTestQuickReport::Detail(std::size_t index) const {
  return MakeDetailBand([&](TestTable::Field f) { return details_.At(index, DetailPosition(f)); });
}

std::size_t TSignalLevelTestQuickReport::SummaryCount() const {
  if (!made_.empty()) return made_.size();
  return summaryHead_ ? 1 + seatLines_.Records() : 0;
}

ReportBand TSignalLevelTestQuickReport::Summary(std::size_t index) const {
  if (!made_.empty()) return made_[index];
  if (index == 0) return *summaryHead_;
  ReportBand line{BandKind::Summary, SummaryLineBandHeight, {}};
  for (std::size_t c = 0; c < SummaryColumns.size(); ++c)
    line.Items.push_back({"", SummaryColumns[c], 0, 0, 0, Plain8, seatLines_.At(index - 1, c)});
  return line;
}

ReportBand TSignalLevelTestQuickReport::ColumnHeader(int pageNumber) const {
  ReportBand band{BandKind::ColumnHeader, ColumnHeaderBandHeight, {}};
  band.Items.push_back(Caption(567, 4, Plain8, "Page:"));
  band.Items.push_back(Label("PageNumberQRSysData", 609, 4, Plain8));
  band.Items.back().Text = QString::number(pageNumber);
  return band;
}

std::vector<ReportPage> TSignalLevelTestQuickReport::Paginate(const PageGeometry& page) const {
  const double top = TopMarginMm * PixelsPerMillimetre;
  const double bottom = page.Height - BottomMarginMm * PixelsPerMillimetre;
  std::vector<ReportPage> pages;
  double y = top;
  const auto startPage = [&] {
    const int number = static_cast<int>(pages.size()) + 1;
    pages.push_back({number, ColumnHeader(number), {}});
    if (number == 1) {
      pages.back().Bands.push_back({BandKind::Title, 0, top});
      y = top + title_.Height;
    } else {
      y = top;
    }
    pages.back().Bands.push_back({BandKind::ColumnHeader, 0, y});
    y += ColumnHeaderBandHeight;
  };
  startPage();
  // A page too small for even one band still takes one, so the report always ends.
  const auto place = [&](BandKind kind, std::size_t index, int height) {
    const bool pageHasBand = pages.back().Bands.back().Kind == kind;
    if (y + height > bottom && pageHasBand) startPage();
    pages.back().Bands.push_back({kind, index, y});
    y += height;
  };
  for (std::size_t i = 0; i < DetailCount(); ++i) place(BandKind::Detail, i, DetailBandHeight);
  if (summaryHead_) startPage();
  for (std::size_t i = 0; i < SummaryCount(); ++i)
    place(BandKind::Summary, i,
          !made_.empty() ? made_[i].Height
          : i == 0       ? SummaryHeadBandHeight
                         : SummaryLineBandHeight);
  return pages;
}

ReportBand TSignalLevelTestQuickReport::BandOf(const ReportPage& page,
                                               const PlacedBand& placed) const {
  switch (placed.Kind) {
    case BandKind::Title:
      return title_;
    case BandKind::ColumnHeader:
      return page.ColumnHeader;
    case BandKind::Summary:
      return Summary(placed.Detail);
    case BandKind::Detail:
      break;
  }
  return Detail(placed.Detail);
}

}  // namespace vl
