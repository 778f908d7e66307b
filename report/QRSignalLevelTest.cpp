/*
 * Turns a test's state into bands of positioned text items and lays them out on pages. A
 * ReportState, built from an archived test or from a live run through the same archive path, fills
 * the title band. Each unit's values are stored as packed texts, and its detail band is rebuilt
 * from them only when Detail asks. The verdict summary is a head band plus one packed seat line
 * per unit, sorted fail-first; a prebuilt summary (made_) replaces it when given. Paginate records
 * only each band's kind, index and Y, and BandOf turns a placement back into a band; the other
 * constructors delegate to the state one first.
 */
#include "QRSignalLevelTest.h"

#include <QLocale>
#include <QRectF>
#include <algorithm>
#include <map>
#include <mutex>

#include "LevelFormat.h"
#include "RoomLayout.h"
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

// An item joins a line when its Y lies within 4 px of that line's first item. In a unit block the
// seat at Y 4 and the captions at 6 share a line, while the headings at 38 start a new one.
constexpr int LineJoinDistance = 4;
constexpr int SummaryHeadBandHeight = 166;
constexpr int SummaryHeadingBandHeight = 20;
constexpr int SummaryLineBandHeight = 17;
constexpr int ReasonLinePitch = 13;  // an 8 pt line

// The summary's columns: seat, unit, verdict, worst margin, its channel, battery, reasons.
constexpr std::array<int, 7> SummaryColumns = {0, 40, 96, 156, 222, 290, 340};
// The verdict column runs from 96 to 156, which is 60 px, so the 54 px box fits inside it.
constexpr int VerdictBoxWidth = 54;
constexpr int VerdictBoxHeight = 14;
// The reasons column is 341 px wide; Arial 8 pt averages under 6 px a character, so a line of
// this many characters always fits.
constexpr std::size_t ReasonLineChars = 54;

// The reasons as lines of at most ReasonLineChars, broken between words; a longer word keeps a
// line of its own.
std::vector<QString> WrapReasons(const std::vector<std::string>& reasons) {
  std::vector<QString> lines;
  QString line;
  for (const QString& word :
       QString::fromStdString(ReasonsText(reasons)).split(u' ', Qt::SkipEmptyParts)) {
    // A word goes on the current line unless line, space and word together would pass 54
    // characters. A 50-character line and a 5-character word give 56, so the word opens a new
    // line. The non-empty check lets a word longer than 54 characters sit alone instead of pushing
    // an empty line.
    if (!line.isEmpty() &&
        static_cast<std::size_t>(line.size() + 1 + word.size()) > ReasonLineChars) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
  }
  // With no words at all, one empty line is still kept. Every seat therefore counts at least one
  // reason line, and SummaryHeight never goes below its base height.
  if (!line.isEmpty() || lines.empty()) lines.push_back(line);
  return lines;
}

// Fail first, then Weak, then the others; each by seat.
int SummaryRank(Verdict v) {
  return v == Verdict::Fail ? 0 : v == Verdict::Weak ? 1 : 2;
}

// Every unit's block repeats the same few captions: one shared copy of each text, so a large
// report holds only its values.
QString CaptionText(const char* text) {
  // The map is keyed by pointer, not by characters, so callers must pass string literals that last
  // for the whole program. Equal literals at different addresses each get their own entry. The
  // returned QString shares its data with the stored one through Qt's implicit sharing, and the
  // mutex guards the map across threads.
  static std::mutex mutex;
  static std::map<const char*, QString> texts;
  const std::lock_guard lock(mutex);
  const auto [found, added] = texts.try_emplace(text);
  if (added) found->second = QString::fromLatin1(text);
  return found->second;
}

// Captions have no name and no size, so the named updates never reach them.
ReportItem Caption(int x, int y, ReportFont font, const char* text) {
  return {"", x, y, 0, 0, font, CaptionText(text)};
}

// A named item with no text yet; its text is filled in later by name.
ReportItem Label(const char* name, int x, int y, ReportFont font) {
  return {name, x, y, 0, 0, font, {}};
}

struct ChannelBlock {
  int X;
  const char* Heading;
  std::array<const char*, 4> Names;  // min, max, mean, mute
};

// The block order must match the channel index of CuChannelLevels and MuteLevels, which
// QuickRepBeforePrint reads by the same index. The four names per block are the items it fills,
// placed 42 px right of the row captions.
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

// V is the x of the value column, 36 px right of the caption at X in every block.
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
// Counts the fields from CUACOneMinLevel to DUBatteryMeanLevel inclusive. DetailPosition and the
// unit-text constructor index by offset from CUACOneMinLevel, so these fields must stay contiguous
// in TestTable::Field.
constexpr std::size_t LevelFieldCount =
    TestTable::DUBatteryMeanLevel - TestTable::CUACOneMinLevel + 1;
constexpr std::size_t DetailFieldCount = CounterFields.size() + LevelFieldCount;

// Maps a field to its slot in a unit's record, in the order AddDetailBand filled it:
// DelegateUnitID gives 1 and CUACOneMinLevel gives 4.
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
  // There are eight seat, unit and contact items, then per level block one heading and three
  // caption-value pairs: 8 + 7 × 7 = 57.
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
      // Each value item is named after its field in TestTable's field list.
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
  // Captions are unnamed, so the heading gets its name afterwards so that it can be found.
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
  // Each title field gets its caption, with the value label 20 px below it.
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

// Reuses the const Find on a band the caller may change. The pointer points into band.Items and is
// null when no item has the name. QuickRepBeforePrint dereferences it unchecked, so every name it
// sets must be created in MakeTitleBand.
ReportItem* FindItem(ReportBand& band, std::string_view name) {
  return const_cast<ReportItem*>(std::as_const(band).Find(name));
}

// A zero prints as dashes rather than 0.00.
QString DuVersionText(unsigned hundredths) {
  return hundredths == 0 ? QStringLiteral("- - -") : ReportVersionText(hundredths);
}

}  // namespace

// Returns the first item with the name; unnamed captions match an empty name.
const ReportItem* ReportBand::Find(std::string_view name) const {
  const auto found =
      std::find_if(Items.begin(), Items.end(), [&](const ReportItem& i) { return name == i.Name; });
  return found == Items.end() ? nullptr : &*found;
}

// Stable-sorts the items by Y and starts a new line whenever an item lies more than 4 px below the
// current line's first Y. It then stable-sorts each line by X. Items at Y 4, 6, 38 and 54 give
// three lines. The pointers point into band.Items, so the band must outlive the result.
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

// Appends a text to one shared string and records its cumulative end, so record r, field f is
// entry r × fields_ + f. After Add("12") and Add("345"), ends_ is {2, 5}, and View(0, 1) starts at
// 2 and takes 3 characters.
void PackedTexts::Add(QStringView text) {
  texts_ += text;
  ends_.push_back(static_cast<std::uint32_t>(texts_.size()));
}

QStringView PackedTexts::View(std::size_t record, std::size_t field) const {
  const std::size_t at = record * fields_ + field;
  const std::uint32_t begin = at == 0 ? 0 : ends_[at - 1];
  return QStringView(texts_).sliced(begin, ends_[at] - begin);
}

// 305 gives "3.05" and 7 gives "0.07".
QString ReportVersionText(unsigned hundredths) {
  return QString::asprintf("%u.%02u", hundredths / 100, hundredths % 100);
}

// Copies the archive's identity, settings and levels, then builds one seat entry and one room-map
// seat per unit in archive order. A room map is set only when the archive kept a room layout. Its
// places come from parsing that text against the seat numbers just gathered.
ReportState ReportStateOf(const ArchivedTest& test) {
  ReportState state;
  state.Identity = test.Identity;
  state.ResultRows = test.Units.size();
  state.ElapsedTestTime = test.ElapsedTestTime;
  state.SamplesPerMeasurement = test.Settings.SampleCount;
  state.CuChannelLevels = test.CuChannelLevels;
  state.MuteLevels = test.MuteLevels;
  state.MuteLevelsRead = test.MuteLevelsRead;
  state.Raw = test.Settings.Raw;
  state.CuContactEstablished = test.CuContactEstablished;
  state.Thresholds = test.Thresholds;
  const TestConditions conditions = ConditionsOf(test);
  RoomMapData room;
  std::vector<std::int32_t> seats;
  for (const ArchivedUnit& u : test.Units) {
    // The verdict as it was given; its margins from the levels kept with it.
    UnitVerdict v = JudgeUnit(u.Row, conditions, test.Thresholds);
    v.Value = u.Verdict;
    v.Reasons = u.Reasons;
    // The seat counts in the summary head come from these stored verdicts.
    state.Verdicts.Add(v.Value);
    state.Seats.push_back(
        {u.Row.SeatNumber, u.Row.DelegateUnitID, std::move(v),
         QString::fromStdString(BatteryText(u.Row, 2, test.DuMeasurementsSupported))});
    room.Seats.push_back(
        {u.Row.SeatNumber, u.Row.DelegateUnitID, VerdictFill(u.Verdict), false, {}});
    seats.push_back(u.Row.SeatNumber);
  }
  if (!test.RoomOnPaper.empty()) {
    room.Places = ParseRoomCsv(test.RoomOnPaper, seats).Places;
    state.Room = std::move(room);
  }
  return state;
}

// Builds an archive record from the live run and formats it through ReportStateOf. A printout now
// therefore matches one from history, except that it is dated with the current time instead of the
// test's end.
ReportState CurrentReportState(const sercomm& link, const TestRun& run,
                               const TestParameters& parameters, const CuContactState& contact,
                               const VerdictThresholds& thresholds) {
  ReportState state =
      ReportStateOf(ArchivedTestOf(run, link.Identity(), contact, parameters, thresholds));
  state.PrintedAt = QDateTime::currentDateTime();
  return state;
}

PageGeometry PageGeometry::Of(const QPageLayout& layout) {
  const QRectF full = layout.fullRectPoints();
  return {full.width() * 96 / 72, full.height() * 96 / 72};
}

PageGeometry PageGeometry::A4Portrait() {
  return Of(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
}

// Fills the title band and sizes the packed stores: details_ gets one slot per detail field and
// seatLines_ one per summary column. A room map without seats is dropped.
TSignalLevelTestQuickReport::TSignalLevelTestQuickReport(const ReportState& state)
    : title_(MakeTitleBand()), details_(DetailFieldCount), seatLines_(SummaryColumns.size()) {
  QuickRepBeforePrint(state);
  if (state.Room && !state.Room->Seats.empty()) room_ = state.Room;
}

TSignalLevelTestQuickReport::TSignalLevelTestQuickReport(const ReportState& state,
                                                         const TestTable* table)
    : TSignalLevelTestQuickReport(state) {
  // Without a table, or when QRBand1BeforePrint returns false, the report keeps only its title,
  // with no detail or summary bands.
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
          // Level fields index the unit's texts by offset from CUACOneMinLevel, the same order
          // AddDetailBand asks for them.
          return QString::fromStdString(
              u.Results.Levels[static_cast<std::size_t>(f - TestTable::CUACOneMinLevel)]);
      }
    });
  AddSummaryBands(state);
}

// Takes ready summary bands in place of a built verdict summary; SummaryCount and Summary return
// made_ as given, and no detail bands are added.
TSignalLevelTestQuickReport::TSignalLevelTestQuickReport(ReportBand title,
                                                         std::vector<ReportBand> summary,
                                                         std::optional<RoomMapData> room)
    : title_(std::move(title)),
      details_(DetailFieldCount),
      seatLines_(SummaryColumns.size()),
      room_(std::move(room)),
      made_(std::move(summary)) {}

// The second line ends with a semicolon because the third continues its list of weak conditions.
// Each value is followed by a space and its unit.
std::array<QString, 3> ThresholdRules(const VerdictThresholds& t) {
  const auto value = [&](ThresholdField f) {
    return QString::fromStdString(ThresholdText(ThresholdValue(t, f))) + u' ' +
           QLatin1String(ThresholdUnit(f));
  };
  return {"Fail: no answer, EMF below " + value(ThresholdField::FailEmf) + ", margin below " +
              value(ThresholdField::FailMarginDb) + " or EMF below the mute level",
          "Weak: EMF below " + value(ThresholdField::WeakEmf) + ", margin below " +
              value(ThresholdField::WeakMarginDb) + " or less than " +
              value(ThresholdField::WeakMuteMarginDb) + " above the mute level;",
          "missed contacts, or battery below " + value(ThresholdField::BatteryLow)};
}

void TSignalLevelTestQuickReport::AddSummaryBands(const ReportState& state) {
  // With no seats there is no summary at all, and Paginate stops after the details.
  if (state.Seats.empty()) return;
  const std::array<QString, 3> rules = ThresholdRules(state.Thresholds);
  ReportBand head{BandKind::Summary, SummaryHeadBandHeight, {}};
  auto& items = head.Items;
  items.push_back(Caption(8, 4, Bold12, "Verdict summary"));
  items.push_back(Caption(8, 33, Caption10, "Thresholds:"));
  items.push_back({"SummaryFailQRLabel", 8, 53, 0, 0, Plain8, rules[0]});
  items.push_back({"SummaryWeakQRLabel", 8, 69, 0, 0, Plain8, rules[1]});
  items.push_back({"SummaryWeakToQRLabel", 8, 85, 0, 0, Plain8, rules[2]});
  const ChannelNoise mute = MuteLevelsHeard(state.MuteLevels, state.MuteLevelsRead);
  QString muteText = QStringLiteral("Mute levels: ");
  // Unread mute levels give one remark for all channels. Otherwise each channel shows its level,
  // or a remark when MuteLevelsHeard leaves it out.
  if (!state.MuteLevelsRead) {
    muteText += QStringLiteral("not read, not judged");
  } else {
    for (std::size_t c = 0; c < mute.size(); ++c)
      muteText += (c ? QStringLiteral(", ") : QString()) + QLatin1String(VerdictChannelNames[c]) +
                  u' ' +
                  (mute[c] ? QString::fromStdString(FormatLevel(state.MuteLevels[c], false, true))
                           : QStringLiteral("step 0, not judged"));
  }
  items.push_back({"SummaryMuteQRLabel", 8, 101, 0, 0, Plain8, muteText});
  items.push_back(Caption(8, 125, Caption10, "Seats:"));
  items.push_back({"SummaryCountsQRLabel", 8, 145, 0, 0, Plain10,
                   QString::fromStdString(state.Verdicts.Text())});
  summaryHead_ = std::move(head);

  std::vector<const SeatVerdict*> order;
  order.reserve(state.Seats.size());
  for (const SeatVerdict& seat : state.Seats) order.push_back(&seat);
  // Failed seats come first, then weak ones, each group by seat number. The sort is stable, so
  // equal keys keep the state's order.
  std::stable_sort(order.begin(), order.end(), [](const SeatVerdict* a, const SeatVerdict* b) {
    const int ra = SummaryRank(a->Verdict.Value), rb = SummaryRank(b->Verdict.Value);
    return ra != rb ? ra < rb : a->SeatNumber < b->SeatNumber;
  });
  seatLines_.Reserve(order.size());
  for (const SeatVerdict* seat : order) {
    const UnitVerdict& v = seat->Verdict;
    const std::vector<QString> reasons = WrapReasons(v.Reasons);
    // One text per summary column. Several reason lines are joined with newlines so that Summary
    // can split the single packed text back into lines.
    const std::array<QString, 7> texts = {
        QString::number(seat->SeatNumber),
        QString::number(seat->DelegateUnitID),
        QLatin1String(VerdictText(v.Value)),
        v.WorstMarginDb ? QString::fromStdString(FormatDb(*v.WorstMarginDb)) + " dB" : "- - - -",
        v.WorstMarginDb
            ? QLatin1String(VerdictChannelNames[static_cast<std::size_t>(v.WorstChannel)])
            : QLatin1String("- - - -"),
        seat->Battery,
        reasons.size() == 1 ? reasons[0] : QStringList(reasons.begin(), reasons.end()).join(u'\n')};
    // Three stores advance together per seat line: the seven texts, the verdict for the box fill,
    // and the reason line count capped at 255 to fit a byte.
    for (const QString& text : texts) seatLines_.Add(text);
    seatLineVerdicts_.push_back(static_cast<std::uint8_t>(v.Value));
    reasonLines_.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(reasons.size(), 255)));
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
  // From CU version 3.00 on, the 8k and 16k DU versions follow the first.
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
    const auto [min, max] = ShownMinMax(levels[1], levels[0], state.Raw);
    // Same order as each block's Names: min, max, mean, mute.
    const std::array<std::uint32_t, 4> steps = {min, max, levels[2], state.MuteLevels[c]};
    for (std::size_t i = 0; i < 4; ++i) set(ChannelBlocks[c].Names[i], level(steps[i]));
  }
}

// Adds exactly DetailFieldCount texts per unit, counters first and then levels, matching
// DetailPosition. Any other count would shift every later unit's record.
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
  // Counts the head band plus one line per seat, or zero when no summary was built.
  return summaryHead_ ? 1 + seatLines_.Records() : 0;
}

int TSignalLevelTestQuickReport::SummaryHeight(std::size_t index) const {
  if (index == 0) return SummaryHeadBandHeight;
  // One 17 px line plus 13 px per extra reason line: three reason lines give 17 + 26 = 43.
  return SummaryLineBandHeight + ReasonLinePitch * (reasonLines_[index - 1] - 1);
}

ReportBand TSignalLevelTestQuickReport::Summary(std::size_t index) const {
  if (!made_.empty()) return made_[index];
  if (index == 0) return *summaryHead_;
  const std::size_t seat = index - 1;
  ReportBand line{BandKind::Summary, SummaryHeight(index), {}};
  // Every column but the last becomes one item at Y 0; the reasons column is split into its lines
  // below.
  for (std::size_t c = 0; c + 1 < SummaryColumns.size(); ++c)
    line.Items.push_back({"", SummaryColumns[c], 0, 0, 0, Plain8, seatLines_.At(seat, c)});
  // Item 2 is the verdict column, given a fixed box and the verdict's fill.
  ReportItem& verdict = line.Items[2];
  verdict.Width = VerdictBoxWidth;
  verdict.Height = VerdictBoxHeight;
  verdict.Fill = VerdictFill(static_cast<Verdict>(seatLineVerdicts_[seat]));
  const QStringView reasons = seatLines_.View(seat, SummaryColumns.size() - 1);
  int y = 0;
  // Each reason line sits 13 px below the one before, starting at the line's top.
  for (const QStringView text : reasons.tokenize(u'\n', Qt::SkipEmptyParts)) {
    line.Items.push_back({"", SummaryColumns.back(), y, 0, 0, Plain8, text.toString()});
    y += ReasonLinePitch;
  }
  return line;
}

ReportBand TSignalLevelTestQuickReport::SummaryHeading() const {
  ReportBand band{BandKind::SummaryHeading, SummaryHeadingBandHeight, {}};
  constexpr std::array<const char*, 7> headings = {"Seat",    "Unit ID", "Verdict", "Worst margin",
                                                   "Channel", "Battery", "Reasons"};
  for (std::size_t c = 0; c < headings.size(); ++c)
    band.Items.push_back(Caption(SummaryColumns[c], 2, {8, false, false, true}, headings[c]));
  return band;
}

ReportBand TSignalLevelTestQuickReport::ColumnHeader(int pageNumber) const {
  ReportBand band{BandKind::ColumnHeader, ColumnHeaderBandHeight, {}};
  band.Items.push_back(Caption(567, 4, Plain8, "Page:"));
  band.Items.push_back(Label("PageNumberQRSysData", 609, 4, Plain8));
  band.Items.back().Text = QString::number(pageNumber);
  return band;
}

// Places bands top to bottom between the margins, recording only each band's kind, index and Y.
// The first page carries the title above its column header; later pages have only the column
// header. Details come first, then any prebuilt summary, and a built verdict summary always starts
// on a fresh page.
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
    // A new page opens only when this page already holds a band of the same kind, so the first
    // band after a header is always placed.
    if (y + height > bottom && pageHasBand) startPage();
    pages.back().Bands.push_back({kind, index, y});
    y += height;
  };
  for (std::size_t i = 0; i < DetailCount(); ++i) place(BandKind::Detail, i, DetailBandHeight);
  // A summary made elsewhere (the venue certificate) follows on as its bands come.
  for (std::size_t i = 0; i < made_.size(); ++i) place(BandKind::Summary, i, made_[i].Height);
  if (!summaryHead_) return pages;
  startPage();
  place(BandKind::Summary, 0, SummaryHeadBandHeight);
  const auto heading = [&] {
    pages.back().Bands.push_back({BandKind::SummaryHeading, 0, y});
    y += SummaryHeadingBandHeight;
  };
  heading();
  // Index 0 is the head band placed above, so seat lines start at 1.
  for (std::size_t i = 1; i < SummaryCount(); ++i) {
    const int height = SummaryHeight(i);
    // A continuation page starts with the column headings again.
    if (y + height > bottom && pages.back().Bands.back().Kind == BandKind::Summary) {
      startPage();
      heading();
    }
    pages.back().Bands.push_back({BandKind::Summary, i, y});
    y += height;
  }
  return pages;
}

ReportBand TSignalLevelTestQuickReport::BandOf(const ReportPage& page,
                                               const PlacedBand& placed) const {
  // Summary placements carry their index in the Detail field, as detail placements do.
  switch (placed.Kind) {
    case BandKind::Title:
      return title_;
    case BandKind::ColumnHeader:
      return page.ColumnHeader;
    case BandKind::Summary:
      return Summary(placed.Detail);
    case BandKind::SummaryHeading:
      return SummaryHeading();
    case BandKind::Detail:
      break;
  }
  return Detail(placed.Detail);
}

}  // namespace vl
