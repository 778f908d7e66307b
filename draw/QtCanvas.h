#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <map>
#include <optional>

#include "Canvas.h"

class QPainter;

namespace vl {

// Draws through a painter, `scale` device units per canvas unit, in the painter's current
// coordinates: the window, images and printers.
class QtCanvas final : public Canvas {
 public:
  QtCanvas(QPainter& painter, double scale);
  // Only what reaches into `area` (canvas units) is drawn from here on: a picture drawn a strip
  // at a time skips what lies above and below the strip.
  void DrawOnlyIn(const QRectF& area) { drawn_ = area; }

  void SetFont(const CanvasFont& font) override;
  double Ascent() override { return face_->Metrics.ascent() / scale_; }
  double Descent() override { return face_->Metrics.descent() / scale_; }
  double Advance(const QString& text) override;
  void Text(const QPointF& at, const QString& text, Rgb colour, const QRectF* clip) override;
  void Rect(const QRectF& rect, Rgb fill, Rgb line, double lineWidth) override;

 private:
  struct Face {
    QFont Font;
    QFontMetricsF Metrics;
  };

  QPainter& painter_;
  const double scale_;
  std::map<CanvasFont, Face> faces_;
  const Face* face_ = nullptr;
  std::optional<QRectF> drawn_;
};

}  // namespace vl
