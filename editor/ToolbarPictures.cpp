/*
 * Draws each toolbar picture with QPainter on a transparent pixmap of 20 by 20 logical units,
 * scaled by the primary screen's device pixel ratio, and returns it as an icon that also holds a
 * greyed copy for the disabled state. DrawToolbarPicture makes the pixmap, Draw lays down the
 * chosen picture's shapes, reusing DrawSheet, DrawCross and DrawBox as shared parts, and Greyed
 * derives the disabled picture from the finished pixmap.
 */
#include "ToolbarPictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

namespace vl {

namespace {

// Every coordinate in Draw assumes this logical square; the painter scales it to device pixels.
constexpr int kSize = 20;

// A small table: a white sheet with a blue title row and grey cell lines.
void DrawSheet(QPainter& p, const QRectF& r, int rows) {
  p.setPen(QPen(QColor(70, 90, 120), 1));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(92, 140, 210));
  // The title strip is 3 units high, inset half a unit so it sits inside the 1-unit border.
  p.drawRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, 3));
  p.setPen(QPen(QColor(165, 175, 190), 1));
  // The rows share the height below the 4-unit title; with height 13 and 3 rows, step is 3 and
  // lines fall at top+7 and top+10.
  const qreal step = (r.height() - 4) / rows;
  for (int i = 1; i < rows; ++i)
    p.drawLine(QPointF(r.left() + 1, r.top() + 4 + i * step),
               QPointF(r.right() - 1, r.top() + 4 + i * step));
  // One vertical line from below the title splits the sheet into two columns.
  p.drawLine(QPointF(r.center().x(), r.top() + 4), QPointF(r.center().x(), r.bottom() - 1));
}

void DrawCross(QPainter& p, const QPointF& centre, qreal half, const QColor& colour) {
  p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
  p.drawLine(centre + QPointF(half, -half), centre + QPointF(-half, half));
}

void DrawBox(QPainter& p, const QRectF& box, bool ticked) {
  p.setPen(QPen(QColor(70, 90, 120), 1));
  p.setBrush(Qt::white);
  p.drawRect(box);
  if (!ticked) return;
  QPainterPath tick;
  tick.moveTo(box.left() + 1.5, box.center().y());
  // The tick runs from the left middle down to 42% of the width at the bottom, then up to the top
  // right corner.
  tick.lineTo(box.left() + box.width() * 0.42, box.bottom() - 1.5);
  tick.lineTo(box.right() - 1, box.top() + 1.5);
  p.setPen(QPen(QColor(30, 140, 40), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

void Draw(QPainter& p, ToolbarPicture picture) {
  const QColor red(205, 40, 35);
  switch (picture) {
    case ToolbarPicture::Exit: {
      p.setPen(QPen(QColor(95, 60, 25), 1));
      p.setBrush(QColor(180, 120, 60));
      p.drawRect(QRectF(2.5, 1.5, 9, 17));
      p.setBrush(QColor(60, 40, 20));
      p.drawEllipse(QRectF(8.5, 9.5, 1.5, 1.5));
      // A closed outline of shaft and head, from x 10 out to a point at x 19, so it can be filled
      // and stroked.
      QPainterPath arrow;
      arrow.moveTo(10, 8);
      arrow.lineTo(14, 8);
      arrow.lineTo(14, 4.5);
      arrow.lineTo(19, 10);
      arrow.lineTo(14, 15.5);
      arrow.lineTo(14, 12);
      arrow.lineTo(10, 12);
      arrow.closeSubpath();
      p.setPen(QPen(QColor(20, 105, 30), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      p.setBrush(QColor(60, 175, 70));
      p.drawPath(arrow);
      return;
    }
    case ToolbarPicture::Delete:
      DrawSheet(p, QRectF(1.5, 1.5, 15, 13), 3);
      p.setPen(Qt::NoPen);
      p.setBrush(red);
      // A red bar over the sheet's lower right corner.
      p.drawRoundedRect(QRectF(8, 13, 11, 4.5), 1.5, 1.5);
      return;
    case ToolbarPicture::ClearTable:
      DrawSheet(p, QRectF(1.5, 1.5, 15, 15), 4);
      DrawCross(p, QPointF(13.5, 13.5), 4, red);
      return;
    case ToolbarPicture::AddList: {
      DrawSheet(p, QRectF(1.5, 1.5, 15, 15), 4);
      p.setPen(QPen(QColor(25, 130, 35), 3, Qt::SolidLine, Qt::RoundCap));
      // Both strokes cross at (14, 13.75), each arm 4.25 units long.
      p.drawLine(QPointF(14, 9.5), QPointF(14, 18));
      p.drawLine(QPointF(9.75, 13.75), QPointF(18.25, 13.75));
      return;
    }
    case ToolbarPicture::Remote: {
      p.setPen(QPen(QColor(60, 70, 85), 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(10, 8), QPointF(10, 18.5));
      p.drawLine(QPointF(6.5, 18.5), QPointF(13.5, 18.5));
      p.setPen(Qt::NoPen);
      p.setBrush(red);
      p.drawEllipse(QRectF(8, 5.5, 4, 4));
      p.setPen(QPen(QColor(40, 110, 200), 1.5, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Both radii are centred on the red dot at (10, 7.5); angles are in sixteenths of a degree,
      // so each pair draws a 90-degree arc on the left and one on the right.
      for (const qreal r : {4.5, 8.0}) {
        const QRectF arc(10 - r, 7.5 - r, 2 * r, 2 * r);
        p.drawArc(arc, 135 * 16, 90 * 16);
        p.drawArc(arc, -45 * 16, 90 * 16);
      }
      return;
    }
    case ToolbarPicture::TestNone:
    case ToolbarPicture::TestAll: {
      // The two pictures share both boxes and differ only in whether they are ticked.
      const bool ticked = picture == ToolbarPicture::TestAll;
      DrawBox(p, QRectF(1.5, 1.5, 8, 8), ticked);
      DrawBox(p, QRectF(10.5, 10.5, 8, 8), ticked);
      return;
    }
    case ToolbarPicture::TestWeakAndFail: {
      // A ticked box beside the colours of the seats it marks.
      DrawBox(p, QRectF(1.5, 5.5, 9, 9), true);
      p.setPen(QPen(QColor(70, 90, 120), 1));
      p.setBrush(QColor(0xff, 0xb3, 0x00));
      p.drawEllipse(QRectF(12, 2.5, 6.5, 6.5));
      p.setBrush(QColor(0xc6, 0x28, 0x28));
      p.drawEllipse(QRectF(12, 11, 6.5, 6.5));
      return;
    }
  }
}

// Grey, lighter and half transparent, as a disabled button shows its picture.
QPixmap Greyed(const QPixmap& pixmap) {
  // ARGB32 lets each scan line be read and written as QRgb words.
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Maps grey 0..255 into 128..255, so black becomes 128 and white stays 255; an opaque alpha
      // of 255 becomes 127.
      const int grey = 128 + qGray(line[x]) / 2;
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
    }
  }
  QPixmap greyed = QPixmap::fromImage(image);
  // Set again so the greyed pixmap shows at the same logical size as the normal one.
  greyed.setDevicePixelRatio(pixmap.devicePixelRatio());
  return greyed;
}

}  // namespace

QIcon DrawToolbarPicture(ToolbarPicture picture) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the ratio is 1; with ratio 2 the pixmap is 40 by 40 device pixels.
  const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
  QPixmap pixmap(QSize(kSize, kSize) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    Draw(p, picture);
  }
  QIcon icon(pixmap);
  icon.addPixmap(Greyed(pixmap), QIcon::Disabled);
  return icon;
}

}  // namespace vl
