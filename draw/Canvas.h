#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <string_view>

#include "Rgb.h"

namespace vl {

// Every text is Arial (Liberation Sans where Arial is not installed, with the same metrics), its
// em `Size` canvas units high.
struct CanvasFont {
  double Size = 10;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  auto operator<=>(const CanvasFont&) const = default;
};

// What the report and the room map draw on: the window, an image and a printer through QPainter,
// a PDF file through our own writer. The rules of what goes where stay with the callers, so every
// renderer puts each item at the same place.
class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void SetFont(const CanvasFont& font) = 0;
  // Of the current font, in canvas units.
  virtual double Ascent() = 0;
  virtual double Descent() = 0;
  virtual double Advance(const QString& text) = 0;
  // One line of text in the current font, its baseline starting at `at`; clipped to `clip` when
  // one is given.
  virtual void Text(const QPointF& at, const QString& text, Rgb colour,
                    const QRectF* clip = nullptr) = 0;
  // A rectangle filled with `fill`, outlined (the line centred on the edge) when `lineWidth` is
  // above 0.
  virtual void Rect(const QRectF& rect, Rgb fill, Rgb line = {}, double lineWidth = 0) = 0;
  // `draw` draws the same drawing every time for one `key`, within `area` around the origin it
  // is given; it is placed with that origin at `at`. A renderer that can keep a drawing once and
  // place it again does so (a PDF's captions of the unit blocks), the others draw it each time.
  // It may end up under texts drawn before it, so it must not share their place.
  virtual void Stamp(std::string_view /*key*/, const QRectF& /*area*/, const QPointF& at,
                     const std::function<void(Canvas&, const QPointF& origin)>& draw) {
    draw(*this, at);
  }
};

enum class TextAlign { TopLeft, Centre };

// One line placed in `box` as QPainter::drawText(box, flags, text) places it: at the box's top
// left or centred both ways, cut at the box only when the line does not fit in it.
void BoxedText(Canvas& canvas, const QRectF& box, const QString& text, Rgb colour, TextAlign align);

}  // namespace vl
