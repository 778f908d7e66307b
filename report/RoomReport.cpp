#include "RoomReport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "QtCanvas.h"
#include "RoomPainter.h"
#include "RoomSeats.h"

namespace vl {

namespace {

constexpr double TitleHeight = 28;
constexpr double LegendHeight = 24;
constexpr Rgb Black{0, 0, 0};

}  // namespace

void PaintRoomPage(Canvas& canvas, const RoomMapData& room, const QRectF& area) {
  canvas.SetFont({.Size = 16, .Bold = true});  // 12 pt, as the report's title
  BoxedText(canvas, QRectF(area.left(), area.top(), area.width(), TitleHeight),
            QStringLiteral("Room"), Black, TextAlign::TopLeft);
  canvas.SetFont({.Size = 11});
  double x = area.left();
  const double y = area.top() + TitleHeight;
  for (const Verdict v : {Verdict::Pass, Verdict::Weak, Verdict::Fail, Verdict::NotTested}) {
    canvas.Rect(QRectF(x, y + 2, 12, 12), VerdictFill(v), {0x50, 0x50, 0x50}, 1);
    const QString text = QString::fromLatin1(VerdictText(v));
    canvas.Text(QPointF(x + 17, y + 12), text, Black);
    x += 17 + canvas.Advance(text) + 18;
  }
  const QRectF map(area.left(), y + LegendHeight, area.width(),
                   area.height() - TitleHeight - LegendHeight);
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
