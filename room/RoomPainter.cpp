/*
 * Paints a RoomScene, the verdict legend and a whole map picture through a Canvas, with the same
 * layout RoomSvg writes. PaintRoom draws every tile's rectangle before any text, so no frame
 * covers a label. RoomImage stacks the title, the legend and the tiles at the picture's MapTop on
 * a white image.
 */
#include "RoomPainter.h"

#include <QPainter>
#include <cmath>
#include <unordered_map>

#include "QtCanvas.h"

namespace vl {

namespace {

// Dark text on light tiles, white on dark ones.
Rgb TextOn(Rgb c) {
  // The weights sum to 1000, so the threshold is a weighted mean of 128. White gives 255000 and
  // black text; pure blue (0, 0, 255) gives 29070 and white text.
  return 299 * c.R + 587 * c.G + 114 * c.B > 128000 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
}

}  // namespace

void PaintRoom(Canvas& canvas, const RoomScene& scene, const std::vector<RoomSeat>& seats,
               QPointF origin) {
  std::unordered_map<std::int32_t, const RoomSeat*> bySeat;
  bySeat.reserve(seats.size());
  for (const RoomSeat& s : seats) bySeat[s.Seat] = &s;
  const auto seatOf = [&](const RoomTile& t) -> const RoomSeat* {
    const auto found = bySeat.find(t.Seat);
    return found == bySeat.end() ? nullptr : found->second;
  };
  constexpr Rgb Frame{0x50, 0x50, 0x50};
  constexpr Rgb Measuring{0x00, 0x33, 0xcc};
  for (const RoomTile& t : scene.Tiles()) {
    const RoomSeat* s = seatOf(t);
    const bool measuring = s && s->Measuring;
    canvas.Rect(QRectF(origin.x() + t.X, origin.y() + t.Y, t.Width, t.Height),
                s ? s->Fill : RoomUntestedFill, measuring ? Measuring : Frame, measuring ? 3 : 1);
  }
  // One font at a time: every seat number, then every unit.
  const auto texts = [&](double size, bool bold, double top, double share, auto text) {
    if (size <= 0) return;
    // Sizes round down to whole pixels, with a minimum of 1.
    canvas.SetFont({.Size = std::max(1.0, std::floor(size)), .Bold = bold});
    for (const RoomTile& t : scene.Tiles()) {
      const RoomSeat* s = seatOf(t);
      const QString shown = text(t, s);
      if (shown.isEmpty()) continue;
      BoxedText(
          canvas,
          QRectF(origin.x() + t.X, origin.y() + t.Y + t.Height * top, t.Width, t.Height * share),
          shown, TextOn(s ? s->Fill : RoomUntestedFill), TextAlign::Centre);
    }
  };
  // With a unit line, the number fills the band from 0.05 to 0.60 of the tile and the unit fills
  // 0.58 to 0.96; without one, the number takes the whole tile.
  const bool withUnit = scene.UnitFontSize() > 0;
  texts(scene.SeatFontSize(), true, withUnit ? 0.05 : 0, withUnit ? 0.55 : 1,
        [](const RoomTile& t, const RoomSeat*) { return QString::number(t.Seat); });
  // A tile without a seat entry returns an empty text, so it gets no unit.
  texts(scene.UnitFontSize(), false, 0.58, 0.38, [](const RoomTile&, const RoomSeat* s) {
    return s ? QString::number(s->Unit) : QString();
  });
}

void PaintRoomLegend(Canvas& canvas, QPointF topLeft) {
  constexpr Rgb Black{0, 0, 0};
  canvas.SetFont({.Size = RoomLegendFontSize});
  // Measures with the canvas's real font, so the boxes follow the drawn names. Box tops at 2 and
  // baselines at 12 match the SVG.
  const auto advance = [&](std::string_view text) {
    return canvas.Advance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  };
  for (const RoomLegendItem& item : RoomLegend(advance)) {
    canvas.Rect(QRectF(topLeft.x() + item.BoxX, topLeft.y() + 2, RoomLegendBox, RoomLegendBox),
                VerdictFill(item.Value), {0x50, 0x50, 0x50}, 1);
    canvas.Text(QPointF(topLeft.x() + item.TextX, topLeft.y() + 12),
                QString::fromStdString(item.Text), Black);
  }
}

QImage RoomImage(const RoomMapPicture& picture) {
  // Width and Height are already whole numbers; an empty picture still gets a 1 x 1 image.
  QImage image(std::max(static_cast<int>(picture.Width), 1),
               std::max(static_cast<int>(picture.Height), 1), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QtCanvas canvas(painter, 1);
  canvas.SetFont({.Size = RoomPictureTitleSize, .Bold = true});
  canvas.Text(QPointF(RoomPictureMargin, RoomPictureMargin + RoomPictureTitleSize),
              QString::fromStdString(picture.Title), Rgb{0, 0, 0}, nullptr);
  PaintRoomLegend(canvas, QPointF(RoomPictureMargin, RoomPictureMargin + RoomPictureTitleHeight));
  PaintRoom(canvas, picture.Scene, picture.Room.Seats, QPointF(0, picture.MapTop));
  return image;
}

}  // namespace vl
