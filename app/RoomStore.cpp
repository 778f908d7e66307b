/*
 * Reads and writes the room layout as JSON with a version and an array of seat, x, y entries.
 * Loading checks every entry before it calls layout.Replace, so a failed load leaves the layout as
 * it was.
 */
#include "RoomStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace vl {

namespace {

constexpr int LayoutVersion = 1;

bool Fail(QString& error, const QString& path, const QString& why) {
  error = path + ": " + why;
  return false;
}

}  // namespace

bool LoadRoomLayout(const QString& path, RoomLayout& layout, QString& error) {
  QFile file(path);
  if (!file.exists()) {
    // A missing file is not an error; it clears the layout.
    layout.Replace({});
    return true;
  }
  if (!file.open(QIODevice::ReadOnly)) return Fail(error, path, file.errorString());
  QJsonParseError parse;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
  if (parse.error != QJsonParseError::NoError)
    return Fail(error, path, "not a room layout (" + parse.errorString() + ")");
  const QJsonObject root = document.object();
  // Any version other than 1 is refused, as is a missing or non-array "seats".
  if (root.value("version").toInt() != LayoutVersion || !root.value("seats").isArray())
    return Fail(error, path, "not a room layout of this program");
  RoomPlaces places;
  for (const QJsonValue& entry : root.value("seats").toArray()) {
    const QJsonObject o = entry.toObject();
    // A missing seat reads as -1e12 and a missing x or y as -1, so all of them fail the check
    // below.
    const double seat = o.value("seat").toDouble(-1e12);
    const RoomPosition p{o.value("x").toDouble(-1), o.value("y").toDouble(-1)};
    // Only whole numbers pass: 3.5 becomes 3 when converted, which differs from 3.5. Coordinates
    // must lie within 0 to RoomMaxCoordinate.
    if (seat != static_cast<double>(static_cast<std::int32_t>(seat)) || p.X < 0 || p.Y < 0 ||
        p.X > RoomMaxCoordinate || p.Y > RoomMaxCoordinate)
      return Fail(error, path, "a seat without a valid seat number or place");
    // A second entry for the same seat fails the whole load instead of overwriting the first.
    if (!places.emplace(static_cast<std::int32_t>(seat), p).second)
      return Fail(error, path, QString("seat %1 is placed twice").arg(seat));
  }
  layout.Replace(places);
  return true;
}

bool SaveRoomLayout(const QString& path, const RoomLayout& layout, QString& error) {
  QJsonArray seats;
  for (const auto& [seat, p] : layout.Stored())
    seats.append(QJsonObject{{"seat", seat}, {"x", p.X}, {"y", p.Y}});
  const QJsonObject root{{"version", LayoutVersion}, {"seats", seats}};
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit())
    return Fail(error, path, file.errorString());
  return true;
}

}  // namespace vl
