#include "RoomStore.h"

#include <QColor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "RoomSeats.h"
#include "WholeFile.h"

namespace vl {

namespace {

constexpr int LayoutVersion = 1;

bool Fail(QString& error, const QString& path, const QString& why) {
  error = path + ": " + why;
  return false;
}

bool Write(const QString& path, const QJsonObject& root, QString& error) {
  return WriteFileWhole(path, QJsonDocument(root).toJson(QJsonDocument::Indented), error);
}

// The "seats" array of a file of this program; false with the reason otherwise. A missing file
// is an empty array.
bool ReadSeats(const QString& path, QJsonArray& seats, QString& error) {
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) return Fail(error, path, file.errorString());
  QJsonParseError parse;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
  if (parse.error != QJsonParseError::NoError)
    return Fail(error, path, "not a file of the room map (" + parse.errorString() + ")");
  const QJsonObject root = document.object();
  if (root.value("version").toInt() != LayoutVersion || !root.value("seats").isArray())
    return Fail(error, path, "not a room map file of this program");
  seats = root.value("seats").toArray();
  return true;
}

std::optional<std::int32_t> SeatNumber(const QJsonObject& o) {
  const double seat = o.value("seat").toDouble(-1e12);
  if (seat != static_cast<double>(static_cast<std::int32_t>(seat))) return std::nullopt;
  return static_cast<std::int32_t>(seat);
}

QString QColorName(Rgb c) {
  return QColor(c.R, c.G, c.B).name();
}

}  // namespace

bool LoadRoomLayout(const QString& path, RoomLayout& layout, QString& error) {
  QJsonArray seats;
  if (!ReadSeats(path, seats, error)) return false;
  RoomPlaces places;
  for (const QJsonValue& entry : seats) {
    const QJsonObject o = entry.toObject();
    const std::optional<std::int32_t> seat = SeatNumber(o);
    const RoomPosition p{o.value("x").toDouble(-1), o.value("y").toDouble(-1)};
    if (!seat || p.X < 0 || p.Y < 0 || p.X > RoomMaxCoordinate || p.Y > RoomMaxCoordinate)
      return Fail(error, path, "a seat without a valid seat number or place");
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

RoomPlanImport ImportRoomPlan(const QString& planFile, const QString& layoutFile,
                              const std::vector<std::int32_t>& tableSeats, RoomLayout& layout) {
  RoomPlanImport result;
  QFile in(planFile);
  if (!in.open(QIODevice::ReadOnly)) {
    Fail(result.Error, planFile, in.errorString());
    return result;
  }
  const QByteArray text = in.readAll();
  const RoomCsvImport plan = ParseRoomCsv(
      std::string_view(text.constData(), static_cast<std::size_t>(text.size())), tableSeats);
  if (!plan.Ok) {
    Fail(result.Error, planFile, QString::fromStdString(plan.Error));
    return result;
  }
  RoomLayout imported;
  imported.Replace(plan.Places);
  if (!SaveRoomLayout(layoutFile, imported, result.Error)) {
    result.Result = RoomPlanImport::NotStored;
    return result;
  }
  layout = imported;
  result.Result = RoomPlanImport::Imported;
  result.Placed = plan.Places.size();
  result.Skipped = plan.Skipped;
  return result;
}

bool ExportRoomPlan(const QString& planFile, const RoomPlaces& places, QString& error) {
  return WriteFileWhole(planFile, QByteArray::fromStdString(FormatRoomCsv(places)), error);
}

bool SaveRoomSeats(const QString& path, const std::vector<RoomSeat>& seats, QString& error) {
  QJsonArray list;
  for (const RoomSeat& s : seats)
    list.append(QJsonObject{{"seat", s.Seat},
                            {"unit", s.Unit},
                            {"fill", QColorName(s.Fill)},
                            {"tip", QString::fromStdString(s.Tip)}});
  return Write(path, {{"version", LayoutVersion}, {"seats", list}}, error);
}

bool LoadRoomSeats(const QString& path, std::vector<RoomSeat>& seats, QString& error) {
  QJsonArray list;
  if (!ReadSeats(path, list, error)) return false;
  std::vector<RoomSeat> read;
  for (const QJsonValue& entry : list) {
    const QJsonObject o = entry.toObject();
    const std::optional<std::int32_t> seat = SeatNumber(o);
    const QColor fill(o.value("fill").toString());
    if (!seat || !fill.isValid()) return Fail(error, path, "a seat without a number or colour");
    read.push_back(
        {*seat, o.value("unit").toInt(),
         Rgb{static_cast<std::uint8_t>(fill.red()), static_cast<std::uint8_t>(fill.green()),
             static_cast<std::uint8_t>(fill.blue())},
         false, o.value("tip").toString().toStdString()});
  }
  seats = std::move(read);
  return true;
}

std::string LastTestRoom::RoomOnPaper(const TestRun& run) {
  RoomLayout layout;
  layoutError_.clear();
  LoadRoomLayout(layoutPath_, layout, layoutError_);
  std::vector<std::int32_t> seats;
  for (const ResultRow& row : run.Rows()) seats.push_back(row.SeatNumber);
  if (seats.empty()) return {};
  return FormatRoomCsv(PlacesOnPage(layout, seats, rowLength_, RoomPaperWidth, RoomPaperHeight));
}

std::string LastTestRoom::Keep(const TestRun& run) {
  QString error;
  SaveRoomSeats(path_, RoomSeatsOf(run, contact_, parameters_.Raw, thresholds_, true), error);
  if (!layoutError_.isEmpty()) error = layoutError_ + (error.isEmpty() ? "" : "\n" + error);
  return error.toStdString();
}

}  // namespace vl
