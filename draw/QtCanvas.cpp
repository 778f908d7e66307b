/*
 * Draws canvas calls through a QPainter, multiplying positions and sizes by scale_ and dividing
 * measurements back into canvas units. Each CanvasFont gets its QFont and metrics once, kept in
 * faces_. SetFont only touches the painter when the face changes. The constructor's SetFont({})
 * makes face_ set before Ascent, Descent or Advance is called. After DrawOnlyIn, Text and Rect
 * return early for whatever lies wholly outside the area.
 */
#include "QtCanvas.h"

#include <QPainter>

namespace vl {

namespace {

QColor ColourOf(Rgb c) {
  return {c.R, c.G, c.B};
}

}  // namespace

QtCanvas::QtCanvas(QPainter& painter, double scale) : painter_(painter), scale_(scale) {
  SetFont({});
}

void QtCanvas::SetFont(const CanvasFont& font) {
  auto found = faces_.find(font);
  if (found == faces_.end()) {
    QFont f(QStringLiteral("Arial"));
    // Canvas units times scale are device pixels, and 72 over the device's dpi turns pixels into
    // points: size 12, scale 1, 96 dpi gives 9 points.
    f.setPointSizeF(font.Size * scale_ * 72 / painter_.device()->logicalDpiY());
    f.setBold(font.Bold);
    f.setItalic(font.Italic);
    f.setUnderline(font.Underline);
    // Plain texts: skipping shaping is much cheaper on large pages.
    f.setStyleStrategy(QFont::PreferNoShaping);
    found = faces_.emplace(font, Face{f, QFontMetricsF(f, painter_.device())}).first;
  }
  if (face_ == &found->second) return;
  face_ = &found->second;
  painter_.setFont(face_->Font);
}

double QtCanvas::Advance(const QString& text) {
  return face_->Metrics.horizontalAdvance(text) / scale_;
}

void QtCanvas::Text(const QPointF& at, const QString& text, Rgb colour, const QRectF* clip) {
  // The text spans from at.y minus the ascent to at.y plus the descent; it is skipped only when
  // that span is wholly above or below the area.
  if (drawn_ && (at.y() + Descent() < drawn_->top() || at.y() - Ascent() > drawn_->bottom()))
    return;
  painter_.setPen(ColourOf(colour));
  if (clip) {
    // Saved and restored so the clip ends with this text; IntersectClip keeps any clip the painter
    // already had.
    painter_.save();
    painter_.setClipRect(QRectF(clip->topLeft() * scale_, clip->size() * scale_),
                         Qt::IntersectClip);
  }
  painter_.drawText(at * scale_, text);
  if (clip) painter_.restore();
}

void QtCanvas::Rect(const QRectF& rect, Rgb fill, Rgb line, double lineWidth) {
  // Grown by the line width on each side so a border reaching into the area still counts.
  if (drawn_ && !rect.adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth).intersects(*drawn_))
    return;
  const QRectF r(rect.topLeft() * scale_, rect.size() * scale_);
  // With no line width only the fill is drawn, without setting a pen or brush.
  if (lineWidth <= 0) {
    painter_.fillRect(r, ColourOf(fill));
    return;
  }
  painter_.setPen(QPen(ColourOf(line), lineWidth * scale_));
  painter_.setBrush(ColourOf(fill));
  painter_.drawRect(r);
}

}  // namespace vl
