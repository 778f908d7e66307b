#include "RoomReport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "RoomPainter.h"
#include "RoomSeats.h"

namespace vl {

namespace {

constexpr double TitleHeight = 28;
constexpr double LegendHeight = 24;

QFont PixelFont(int pixels, bool bold) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace

void PaintRoomPage(QPainter& painter, const RoomMapData& room, const QRectF& area, double scale) {
  painter.save();
  painter.scale(scale, scale);
  painter.setPen(Qt::black);
  painter.setFont(PixelFont(16, true));  // 12 pt, as the report's title
  painter.drawText(QRectF(area.left(), area.top(), area.width(), TitleHeight),
                   Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Room"));
  painter.setFont(PixelFont(11, false));
  double x = area.left();
  const double y = area.top() + TitleHeight;
  for (const Verdict v : {Verdict::Pass, Verdict::Weak, Verdict::Fail, Verdict::NotTested}) {
    const Rgb fill = VerdictFill(v);
    painter.setPen(QColor(0x50, 0x50, 0x50));
    painter.setBrush(QColor(fill.R, fill.G, fill.B));
    painter.drawRect(QRectF(x, y + 2, 12, 12));
    painter.setPen(Qt::black);
    const QString text = QString::fromLatin1(VerdictText(v));
    painter.drawText(QPointF(x + 17, y + 12), text);
    x += 17 + painter.fontMetrics().horizontalAdvance(text) + 18;
  }
  const QRectF map(area.left(), y + LegendHeight, area.width(),
                   area.height() - TitleHeight - LegendHeight);
  painter.translate(map.topLeft());
  PaintRoom(painter, RoomScene(room.Places, map.width(), map.height(), true), room.Seats);
  painter.restore();
}

QByteArray RoomPagePng(const RoomMapData& room, double width, double height, double scale) {
  QImage image(static_cast<int>(width * scale), static_cast<int>(height * scale),
               QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    PaintRoomPage(painter, room, QRectF(0, 0, width, height), scale);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

}  // namespace vl
