/*
 * Places one line of text in a box through any Canvas, using only the canvas's own font measures.
 */
#include "Canvas.h"

namespace vl {

void BoxedText(Canvas& canvas, const QRectF& box, const QString& text, Rgb colour,
               TextAlign align) {
  const double ascent = canvas.Ascent();
  const double height = ascent + canvas.Descent();
  const double width = canvas.Advance(text);
  QPointF at(box.left(), box.top() + ascent);
  if (align == TextAlign::Centre)
    at += QPointF((box.width() - width) / 2, (box.height() - height) / 2);
  // The clip is passed only when the placed line spills outside the box; centring a line wider
  // than the box gives a negative offset and so clips.
  const bool fits = box.contains(QRectF(at.x(), at.y() - ascent, width, height));
  canvas.Text(at, text, colour, fits ? nullptr : &box);
}

}  // namespace vl
