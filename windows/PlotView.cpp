/*
 * Paints a `Plot` into the widget. `SetPlot` stores the plot and schedules a repaint, and
 * `paintEvent` draws, in order, the frame, the bold title, the optional legend row, the y grid
 * with its labels, the x ticks, the bars, and then the lines with their dots. `PlotArea` derives
 * the axes' rectangle from the font metrics and the widget size, so the painting and any caller
 * agree on it. The axes' `Place` maps values into that rectangle. Bar b and value i of a line sit
 * in the columns at x = b + 1 and i + 1.
 */
#include "PlotView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>

namespace vl {

namespace {

// Told apart on screen and on a grey print.
constexpr std::array<QRgb, 6> kLineColours = {0x1f77b4, 0xe8710a, 0x2ca02c,
                                              0xd62728, 0x9467bd, 0x8c564b};
// Gap between the widget's border and the title, the tick labels and the x labels.
constexpr int kMargin = 5;
constexpr qreal kMarkerRadius = 2.5;
constexpr int kSwatch = 12;  // legend line length

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

QFont TitleFont(QFont font) {
  font.setBold(true);
  return font;
}

}  // namespace

TPlotView::TPlotView(QWidget* parent) : QWidget(parent) {
  // `paintEvent` fills the whole rectangle with the Base colour first, so Qt need not erase the
  // background beforehand.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPlotView::SetPlot(Plot plot) {
  // `update` only schedules a paint, so several calls in a row draw once.
  plot_ = std::move(plot);
  update();
}

QColor TPlotView::LineColour(std::size_t index) {
  return QColor::fromRgb(kLineColours[index % kLineColours.size()]);
}

QColor TPlotView::BarColour() {
  return LineColour(0).lighter(150);
}

bool TPlotView::HasLegend() const {
  // A single line without bars gets no legend row, and `PlotArea` then reserves no room for one.
  return plot_.Lines.size() > 1 || !plot_.Bars.empty();
}

QRect TPlotView::PlotArea() const {
  const QFontMetrics fm(font());
  int labels = 0;
  // Finds the widest y tick text; the left edge leaves that width plus 4 px for the labels.
  for (const PlotTick& tick : plot_.Y.Ticks)
    labels = std::max(labels, fm.horizontalAdvance(Text(tick.Text)));
  // Title, the legend when there is one, half a label above the top tick.
  int top = kMargin + QFontMetrics(TitleFont(font())).height();
  if (HasLegend()) top += fm.height();
  top += fm.height() / 2 + 2;
  const int left = kMargin + labels + 4;
  // Leaves one text line plus 3 px for the tick marks and the x labels below the axis.
  const int bottom = height() - kMargin - fm.height() - 3;
  // The right edge stops half the width of a two-character label short of the margin, so a label
  // centred on a tick at the right edge keeps room.
  const int right = width() - kMargin - fm.horizontalAdvance(QStringLiteral("00")) / 2;
  // Built from two corners, which QRect treats as inclusive, so `right()` returns `right` itself.
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

void TPlotView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  p.setPen(palette().color(QPalette::Mid));
  // Shrunk by one pixel on the right and bottom so the border stays inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));

  const QFontMetrics fm(font());
  const QFont titleFont = TitleFont(font());
  p.setFont(titleFont);
  p.setPen(palette().color(QPalette::Text));
  // The baseline is placed at the margin plus the ascent, so the title's top lies at `kMargin`.
  p.drawText(kMargin, kMargin + QFontMetrics(titleFont).ascent(), Text(plot_.Title));
  p.setFont(font());

  // The legend: a short line in each colour before its name; what a bar and its mark mean.
  if (HasLegend()) {
    int x = kMargin;
    // The legend row starts directly below the title line, in the height `PlotArea` adds when
    // `HasLegend` is true.
    const int y = kMargin + QFontMetrics(titleFont).height();
    const int middle = y + fm.height() / 2;
    const auto entry = [&](const QString& name) {
      p.setPen(palette().color(QPalette::Text));
      p.drawText(x + kSwatch + 3, y + fm.ascent(), name);
      // Each entry advances x past its swatch, a 3 px gap, its name and a 10 px gap, so the next
      // swatch is drawn at the new x.
      x += kSwatch + 3 + fm.horizontalAdvance(name) + 10;
    };
    for (std::size_t l = 0; l < plot_.Lines.size(); ++l) {
      p.setPen(QPen(LineColour(l), 2));
      p.drawLine(x, middle, x + kSwatch, middle);
      entry(Text(plot_.Lines[l].Name));
    }
    if (!plot_.Bars.empty()) {
      p.fillRect(x, middle - 4, kSwatch, 8, BarColour());
      entry(QStringLiteral("minimum to maximum"));
      p.fillRect(x, middle - 1, kSwatch, 2, palette().color(QPalette::Text));
      entry(QStringLiteral("mean"));
    }
  }

  const QRect area = PlotArea();
  // The y mapping passes the bottom as its start and the top as its end, so larger values are
  // drawn higher.
  const auto px = [&](double x) { return plot_.X.Place(x, area.left(), area.right()); };
  const auto py = [&](double y) { return plot_.Y.Place(y, area.bottom(), area.top()); };

  // The y ticks as grid lines with their values at the left, the x ticks under the axis.
  for (const PlotTick& tick : plot_.Y.Ticks) {
    const int y = qRound(py(tick.Value));
    p.setPen(palette().color(QPalette::Midlight));
    p.drawLine(area.left(), y, area.right(), y);
    p.setPen(palette().color(QPalette::Text));
    // The label box runs from the margin to 4 px left of the axis, right-aligned and vertically
    // centred on the grid line.
    p.drawText(QRect(kMargin, y - fm.height() / 2, area.left() - 4 - kMargin, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, Text(tick.Text));
  }
  p.setPen(palette().color(QPalette::Text));
  for (const PlotTick& tick : plot_.X.Ticks) {
    const int x = qRound(px(tick.Value));
    p.drawLine(x, area.bottom(), x, area.bottom() + 3);
    const QString text = Text(tick.Text);
    const int w = fm.horizontalAdvance(text);
    // Each x label is centred on its tick, just below the 3 px mark.
    p.drawText(x - w / 2, area.bottom() + 3 + fm.ascent(), text);
  }
  p.drawLine(area.bottomLeft(), area.topLeft());
  p.drawLine(area.bottomLeft(), area.bottomRight());

  // Bars: half a category wide, on whole pixels; the mean a dark bar across, 2 px high.
  const int half = qRound((px(1) - px(0)) / 4);
  for (std::size_t b = 0; b < plot_.Bars.size(); ++b) {
    const PlotBar& bar = plot_.Bars[b];
    const int x = qRound(px(static_cast<double>(b + 1)));
    // A range is drawn only when both ends exist. It reaches one pixel past each end, so a range
    // with Low equal to High still shows 3 px high.
    if (bar.Low && bar.High)
      p.fillRect(QRect(QPoint(x - half, qRound(py(*bar.High)) - 1),
                       QPoint(x + half, qRound(py(*bar.Low)) + 1)),
                 BarColour());
    if (bar.Mean)
      p.fillRect(QRect(x - half - 3, qRound(py(*bar.Mean)) - 1, 2 * half + 7, 2),
                 palette().color(QPalette::Text));
  }

  // Antialiasing is switched on only after the bars, so the bars keep sharp whole-pixel edges.
  p.setRenderHint(QPainter::Antialiasing);
  // Lines: a stroke between neighbouring passes with values, a dot on every value.
  for (std::size_t l = 0; l < plot_.Lines.size(); ++l) {
    const auto& values = plot_.Lines[l].Values;
    QPainterPath path;
    bool joined = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // A missing value breaks the stroke; the next value starts a new subpath with `moveTo`
      // rather than joining across the gap.
      if (!values[i]) {
        joined = false;
        continue;
      }
      const QPointF at(px(static_cast<double>(i + 1)), py(*values[i]));
      if (joined)
        path.lineTo(at);
      else
        path.moveTo(at);
      joined = true;
    }
    p.setPen(QPen(LineColour(l), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(LineColour(l));
    // Dots where the passes lie apart; a value without neighbours always gets one.
    const bool apart = px(2) - px(1) >= 4 * kMarkerRadius;
    // Checks the bounds for i + 1. The `i == 0` test comes before `has(i - 1)` because i − 1 would
    // wrap for an unsigned zero.
    const auto has = [&values](std::size_t i) { return i < values.size() && values[i]; };
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i] && (apart || ((i == 0 || !has(i - 1)) && !has(i + 1))))
        p.drawEllipse(QPointF(px(static_cast<double>(i + 1)), py(*values[i])), kMarkerRadius,
                      kMarkerRadius);
  }
}

}  // namespace vl
