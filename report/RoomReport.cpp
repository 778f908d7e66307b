#include "RoomReport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "QtCanvas.h"
#include "RoomPainter.h"

namespace vl {

namespace {

constexpr double TitleHeight = 28;
constexpr Rgb Black{0, 0, 0};

}  // namespace

void PaintRoomPage(Canvas& canvas, const RoomMapData& room, const QRectF& area) {
  canvas.SetFont({.Size = 16, .Bold = true});  // 12 pt, as the report's title
  BoxedText(canvas, QRectF(area.left(), area.top(), area.width(), TitleHeight),
            QStringLiteral("Room"), Black, TextAlign::TopLeft);
  const double y = area.top() + TitleHeight;
  PaintRoomLegend(canvas, QPointF(area.left(), y));
  const QRectF map(area.left(), y + RoomLegendHeight, area.width(),
                   area.height() - TitleHeight - RoomLegendHeight);
  PaintRoom(canvas, RoomScene(room.Places, map.width(), map.height(), true), room.Seats,
            map.topLeft());
}

QByteArray RoomPagePng(const RoomMapData& room, double width, double height, double scale) {
  QImage image(static_cast<int>(width * scale), static_cast<int>(height * scale),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QtCanvas canvas(painter, scale);
    PaintRoomPage(canvas, room, QRectF(0, 0, width, height));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

}  // namespace vl
