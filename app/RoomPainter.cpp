/*
 * Paints room tiles with a QPainter, one filled rectangle per scene tile. It then adds a bold seat
 * number and, when the scene has a unit font size, the unit number in the lower part of the tile.
 * The text colour is chosen from the fill's brightness, and RoomImage renders the same painting
 * into an image.
 */
#include "RoomPainter.h"

#include <QPainter>
#include <unordered_map>

namespace vl {

namespace {

QColor ColourOf(Rgb c) {
  return {c.R, c.G, c.B};
}

// Dark text on light tiles, white on dark ones.
QColor TextOn(Rgb c) {
  // Weighted brightness of the fill. White gives 255000 and black text; mid grey 128 gives exactly
  // 128000, which is not above the limit, so its text is white.
  return 299 * c.R + 587 * c.G + 114 * c.B > 128000 ? Qt::black : Qt::white;
}

}  // namespace

void PaintRoom(QPainter& painter, const RoomScene& scene, const std::vector<RoomSeat>& seats) {
  std::unordered_map<std::int32_t, const RoomSeat*> bySeat;
  bySeat.reserve(seats.size());
  // A duplicate seat number keeps the last entry.
  for (const RoomSeat& s : seats) bySeat[s.Seat] = &s;
  const auto seatOf = [&](const RoomTile& t) -> const RoomSeat* {
    const auto found = bySeat.find(t.Seat);
    return found == bySeat.end() ? nullptr : found->second;
  };
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QPen frame(QColor(0x50, 0x50, 0x50), 1);
  const QPen measuring(QColor(0x00, 0x33, 0xcc), 3);
  for (const RoomTile& t : scene.Tiles()) {
    const RoomSeat* s = seatOf(t);
    painter.setPen(s && s->Measuring ? measuring : frame);
    // Tiles whose seat is not in `seats` are drawn with the untested fill and no unit number.
    painter.setBrush(ColourOf(s ? s->Fill : RoomUntestedFill));
    painter.drawRect(QRectF(t.X, t.Y, t.Width, t.Height));
  }
  // One font at a time: every seat number, then every unit.
  const auto texts = [&](double size, bool bold, double top, double share, auto text) {
    // A zero font size skips that text for all tiles.
    if (size <= 0) return;
    QFont font("Arial");
    font.setPixelSize(std::max(1, static_cast<int>(size)));
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferNoShaping);
    painter.setFont(font);
    for (const RoomTile& t : scene.Tiles()) {
      const RoomSeat* s = seatOf(t);
      const QString shown = text(t, s);
      if (shown.isEmpty()) continue;
      painter.setPen(TextOn(s ? s->Fill : RoomUntestedFill));
      painter.drawText(QRectF(t.X, t.Y + t.Height * top, t.Width, t.Height * share),
                       Qt::AlignCenter, shown);
    }
  };
  const bool withUnit = scene.UnitFontSize() > 0;
  // With units shown, the seat number fills 5% to 60% of the tile's height; without them, the
  // whole tile.
  texts(scene.SeatFontSize(), true, withUnit ? 0.05 : 0, withUnit ? 0.55 : 1,
        [](const RoomTile& t, const RoomSeat*) { return QString::number(t.Seat); });
  // Unit numbers fill 58% to 96% of the tile's height.
  texts(scene.UnitFontSize(), false, 0.58, 0.38, [](const RoomTile&, const RoomSeat* s) {
    return s ? QString::number(s->Unit) : QString();
  });
  painter.restore();
}

QImage RoomImage(const RoomScene& scene, const std::vector<RoomSeat>& seats, int width,
                 int height) {
  // At least 1×1 pixel, so a zero or negative size still gives a valid image.
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PaintRoom(painter, scene, seats);
  return image;
}

}  // namespace vl
