/*
 * Keeps the room map's JSON files: the seat layout (seat number to x,y place) and the tiles of the
 * last finished test. Both share one root shape, a version number and a "seats" array, which
 * ReadRoot checks. Every write goes through WriteFileWhole and every read through ReadFileWhole
 * under ReadText. ImportRoomPlan and ExportRoomPlan bridge the layout to seat,x,y text via
 * ParseRoomCsv and FormatRoomCsv. LastTestRoom ties these to a finished test: RoomOnPaper loads
 * the layout and remembers any load error, and Keep writes the test's tiles and returns that
 * remembered error together with its own.
 */
#include "RoomStore.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "CuContact.h"
#include "RoomSeats.h"
#include "WholeFile.h"

namespace vl {

namespace {

// Written into both file kinds. ReadRoot rejects any other value, including a missing one, which
// toInt reads as 0.
constexpr int LayoutVersion = 1;

// Sets `error` to the path and reason and returns false, so callers can fail in one expression.
bool Fail(QString& error, const QString& path, const QString& why) {
  error = path + ": " + why;
  return false;
}

// A text file read whole, within the bound of every text input; false with the reason.
bool ReadText(const QString& path, std::string& bytes, QString& error) {
  // ReadFileWhole reports failure as a non-empty message; the path is passed in the filesystem
  // encoding QFile uses.
  const std::string failed = ReadFileWhole(QFile::encodeName(path).toStdString(), bytes);
  if (failed.empty()) return true;
  error = QString::fromStdString(failed);
  return false;
}

bool Write(const QString& path, const QJsonObject& root, QString& error) {
  return WriteFileWhole(path, QJsonDocument(root).toJson(QJsonDocument::Indented), error);
}

// The root of a file of this program, with its "seats" array; false with the reason otherwise.
// A missing file is a root without seats.
bool ReadRoot(const QString& path, QJsonObject& root, QString& error) {
  // Returns true with `root` left as the caller passed it, empty in every caller here, so a
  // missing file loads as no seats.
  if (!QFile::exists(path)) return true;
  std::string bytes;
  if (!ReadText(path, bytes, error)) return false;
  QJsonParseError parse;
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &parse);
  // A document that parses but holds an array gives an empty object below and then fails the
  // version check.
  if (parse.error != QJsonParseError::NoError)
    return Fail(error, path, "not a file of the room map (" + parse.errorString() + ")");
  root = document.object();
  if (root.value("version").toInt() != LayoutVersion || !root.value("seats").isArray())
    return Fail(error, path, "not a room map file of this program");
  return true;
}

std::optional<std::int32_t> SeatNumber(const QJsonObject& o) {
  // A missing or non-numeric seat reads as NaN; only a whole number within int32 is a seat
  // (checked before the conversion, which is undefined outside that range).
  const double seat = o.value("seat").toDouble(std::nan(""));
  // For example 12.0 yields 12, while 12.5 fails the trunc test and 3e9 the range test.
  if (!(seat >= std::numeric_limits<std::int32_t>::min() &&
        seat <= std::numeric_limits<std::int32_t>::max()) ||
      seat != std::trunc(seat))
    return std::nullopt;
  return static_cast<std::int32_t>(seat);
}

QString QColorName(Rgb c) {
  // QColor::name() gives the "#rrggbb" form, which LoadRoomOfTest parses back with QColor's string
  // constructor.
  return QColor(c.R, c.G, c.B).name();
}

}  // namespace

// Collects into a local map first, so a bad or duplicate entry anywhere leaves `layout` untouched;
// only a fully valid file reaches Replace.
bool LoadRoomLayout(const QString& path, RoomLayout& layout, QString& error) {
  QJsonObject root;
  if (!ReadRoot(path, root, error)) return false;
  RoomPlaces places;
  for (const QJsonValue& entry : root.value("seats").toArray()) {
    const QJsonObject o = entry.toObject();
    const std::optional<std::int32_t> seat = SeatNumber(o);
    // A missing or non-numeric x or y defaults to -1 and fails the range check. A room-of-test
    // file has no x or y, so it is rejected here as a layout.
    const RoomPosition p{o.value("x").toDouble(-1), o.value("y").toDouble(-1)};
    if (!seat || p.X < 0 || p.Y < 0 || p.X > RoomMaxCoordinate || p.Y > RoomMaxCoordinate)
      return Fail(error, path, "a seat without a valid seat number or place");
    // emplace's second is false when the seat is already in the map, which catches a seat listed
    // twice.
    if (!places.emplace(*seat, p).second)
      return Fail(error, path, QString("seat %1 is placed twice").arg(*seat));
  }
  layout.Replace(places);
  return true;
}

bool SaveRoomLayout(const QString& path, const RoomLayout& layout, QString& error) {
  QJsonArray seats;
  for (const auto& [seat, p] : layout.Stored())
    seats.append(QJsonObject{{"seat", seat}, {"x", p.X}, {"y", p.Y}});
  // The version is written so that ReadRoot accepts the file on the next load.
  return Write(path, {{"version", LayoutVersion}, {"seats", seats}}, error);
}

bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString& error) {
  const std::string failed =
      WriteFileWhole(QFile::encodeName(path).toStdString(),
                     std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (failed.empty()) return true;
  error = QString::fromStdString(failed);
  return false;
}

// There are three failure points, and each leaves `layout` as it was. An unreadable plan keeps
// Result at its default BadPlan. A plan ParseRoomCsv rejects is also BadPlan, with the plan's path
// prefixed to the parser's message. A layout file that cannot be written gives NotStored. Only
// after the save succeeds is `layout` replaced, so the caller's layout and the file agree.
RoomPlanImport ImportRoomPlan(const QString& planFile, const QString& layoutFile,
                              const std::vector<std::int32_t>& tableSeats, RoomLayout& layout) {
  RoomPlanImport result;
  std::string text;
  if (!ReadText(planFile, text, result.Error)) return result;
  const RoomCsvImport plan = ParseRoomCsv(text, tableSeats);
  if (!plan.Ok) {
    Fail(result.Error, planFile, QString::fromStdString(plan.Error));
    return result;
  }
  RoomLayout imported;
  // Built in a separate layout so that a failed save leaves the caller's layout unchanged.
  imported.Replace(plan.Places);
  if (!SaveRoomLayout(layoutFile, imported, result.Error)) {
    result.Result = RoomPlanImport::NotStored;
    return result;
  }
  layout = imported;
  result.Result = RoomPlanImport::Imported;
  // Placed counts the seats the plan placed; Skipped lists the seats ParseRoomCsv left out, given
  // tableSeats.
  result.Placed = plan.Places.size();
  result.Skipped = plan.Skipped;
  return result;
}

bool ExportRoomPlan(const QString& planFile, const RoomPlaces& places, QString& error) {
  return WriteFileWhole(planFile, QByteArray::fromStdString(FormatRoomCsv(places)), error);
}

// Each tile keeps seat, unit, colour and tip. The measured mark is not stored, and LoadRoomOfTest
// reads it back as false.
bool SaveRoomOfTest(const QString& path, const RoomOfTest& room, QString& error) {
  QJsonArray list;
  for (const RoomSeat& s : room.Seats)
    list.append(QJsonObject{{"seat", s.Seat},
                            {"unit", s.Unit},
                            {"fill", QColorName(s.Fill)},
                            {"tip", QString::fromStdString(s.Tip)}});
  return Write(path,
               {{"version", LayoutVersion},
                {"ended", static_cast<qint64>(room.EndedAt)},
                {"cuSerial", QString::fromStdString(room.CuSerial)},
                {"verdicts", QString::fromStdString(room.Verdicts)},
                {"seats", list}},
               error);
}

bool LoadRoomOfTest(const QString& path, RoomOfTest& room, QString& error) {
  QJsonObject root;
  if (!ReadRoot(path, root, error)) return false;
  RoomOfTest read;
  for (const QJsonValue& entry : root.value("seats").toArray()) {
    const QJsonObject o = entry.toObject();
    const std::optional<std::int32_t> seat = SeatNumber(o);
    // An empty or unparseable colour name gives an invalid QColor and rejects the entry; a layout
    // file, whose seats have no "fill", fails here.
    const QColor fill(o.value("fill").toString());
    if (!seat || !fill.isValid()) return Fail(error, path, "a seat without a number or colour");
    // A missing or non-integer "unit" reads as 0.
    read.Seats.push_back(
        {*seat, o.value("unit").toInt(),
         Rgb{static_cast<std::uint8_t>(fill.red()), static_cast<std::uint8_t>(fill.green()),
             static_cast<std::uint8_t>(fill.blue())},
         false, o.value("tip").toString().toStdString()});
  }
  // Files without these keys give 0 and empty strings, which RoomOfTestTitle leaves out of the
  // title.
  read.EndedAt = root.value("ended").toInteger();
  read.CuSerial = root.value("cuSerial").toString().toStdString();
  read.Verdicts = root.value("verdicts").toString().toStdString();
  // Assigned only at the end, so a failure partway leaves `room` as it was.
  room = std::move(read);
  return true;
}

// fromMSecsSinceEpoch yields local time, so the title shows the end in this machine's time zone.
std::string RoomOfTestTitle(const RoomOfTest& room) {
  // A file of an earlier version holds only the tiles: the title names what it has.
  std::string title = room.EndedAt > 0
                          ? "Test ended " + QDateTime::fromMSecsSinceEpoch(room.EndedAt)
                                                .toString("yyyy-MM-dd HH:mm:ss")
                                                .toStdString()
                          : std::string("Last test");
  if (!room.CuSerial.empty()) title += ", CU serial " + room.CuSerial;
  if (!room.Verdicts.empty()) title += ": " + room.Verdicts;
  return title;
}

// Clears the previous layout error first, so Keep reports only this call's error. A layout that
// fails to load stays default-constructed and is still passed to PlacesOnPage; its error is kept
// for Keep rather than returned here.
std::string LastTestRoom::RoomOnPaper(const TestRun& run) {
  RoomLayout layout;
  layoutError_.clear();
  LoadRoomLayout(layoutPath_, layout, layoutError_);
  std::vector<std::int32_t> seats;
  for (const ResultRow& row : run.Rows()) seats.push_back(row.SeatNumber);
  // With no rows the text is empty, though the layout was still loaded and its error recorded.
  if (seats.empty()) return {};
  return FormatRoomCsv(PlacesOnPage(layout, seats, rowLength_, RoomPaperWidth, RoomPaperHeight));
}

std::string LastTestRoom::Keep(const TestRun& run, const CuIdentity& cu) {
  RoomOfTest room;
  // Tips are built for every seat, since the saved file is drawn later without the test that would
  // make them on hover.
  room.Seats = RoomSeatsOf(run, contact_, parameters_.Raw, thresholds_, true);
  // Wall-clock milliseconds since the epoch, the unit RoomOfTestTitle converts back with
  // fromMSecsSinceEpoch.
  room.EndedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  room.CuSerial = SerialText(cu.CuSerialNumber);
  // Judges all rows again, with the same thresholds as the tiles, to get the summary counts.
  room.Verdicts = JudgeRows(run.Rows(), run.Conditions(), thresholds_).Summary.Text();
  QString error;
  // A failed save does not stop Keep; its reason is only returned as text.
  SaveRoomOfTest(path_, room, error);
  // The layout error comes first, on its own line before any save error; an empty result means
  // both succeeded.
  if (!layoutError_.isEmpty()) error = layoutError_ + (error.isEmpty() ? "" : "\n" + error);
  return error.toStdString();
}

}  // namespace vl
