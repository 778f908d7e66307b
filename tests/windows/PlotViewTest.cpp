// The plot widget of the details windows, rendered offscreen: lines through their points with gaps
// where a pass brought nothing, bars from low to high with the mean, axes alone without values.
// The expected pixels are worked out here from the plot area and the axes' ranges.
#include <QImage>
#include <QtTest>
#include <cmath>
#include <cstdlib>

#include "PlotView.h"

using namespace vl;

namespace {

constexpr std::nullopt_t gap = std::nullopt;

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
             std::abs(a.blue() - b.blue()) <
         60;
}

// Where a value lies: the axes run from Min at one edge of the area to Max at the other.
struct Frame {
  QRect Area;
  PlotAxis X, Y;
  QPoint At(double x, double y) const {
    const double fx = (x - X.Min) / (X.Max - X.Min);
    const double fy = (y - Y.Min) / (Y.Max - Y.Min);
    return QPoint(static_cast<int>(std::lround(Area.left() + fx * (Area.right() - Area.left()))),
                  static_cast<int>(std::lround(Area.bottom() - fy * (Area.bottom() - Area.top()))));
  }
};

// Whether any pixel within `radius` of `at` has nearly `colour`.
bool ColourNear(const QImage& image, QPoint at, QColor colour, int radius) {
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const QPoint p = at + QPoint(dx, dy);
      if (image.rect().contains(p) && Near(image.pixelColor(p), colour)) return true;
    }
  return false;
}

// Pixels of `colour` inside the area, its edges (the axes) left out.
int ColouredInArea(const QImage& image, const QRect& area, QColor colour) {
  int count = 0;
  for (int y = area.top() + 1; y < area.bottom(); ++y)
    for (int x = area.left() + 1; x < area.right(); ++x)
      count += Near(image.pixelColor(x, y), colour) ? 1 : 0;
  return count;
}

struct Rendered {
  QImage Image;
  Frame F;
};

Rendered Render(const Plot& plot, QSize size = {320, 220}) {
  TPlotView view(nullptr);
  view.resize(size);
  view.SetPlot(plot);
  return {view.grab().toImage(), {view.PlotArea(), plot.X, plot.Y}};
}

Plot TwoLines() {
  Plot plot;
  plot.Title = "Mean level per pass (uV)";
  plot.X = PassAxis(4, 8);
  plot.Y = ValueAxis(0, 100, 6);
  plot.Lines = {{"A", {10.0, 50.0, gap, 90.0}}, {"B", {80.0, 20.0, 20.0, gap}}};
  return plot;
}

}  // namespace

class PlotViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    QApplication::setFont(font);
  }

  void linesPassThroughTheirPointsAndBreakAtGaps() {
    const Plot plot = TwoLines();
    QCOMPARE(plot.Y.Max, 100.0);
    const auto [image, f] = Render(plot);
    QVERIFY(f.Area.width() > 200 && f.Area.height() > 120);
    for (std::size_t l = 0; l < plot.Lines.size(); ++l) {
      const QColor colour = TPlotView::LineColour(l);
      const auto& values = plot.Lines[l].Values;
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i]) continue;
        // The dot's centre is the line's colour itself.
        const QPoint at = f.At(static_cast<double>(i + 1), *values[i]);
        QVERIFY2(Near(image.pixelColor(at), colour),
                 qPrintable(QStringLiteral("line %1 pass %2 at %3,%4 is %5")
                                .arg(l)
                                .arg(i + 1)
                                .arg(at.x())
                                .arg(at.y())
                                .arg(image.pixelColor(at).name())));
      }
    }
    const QColor a = TPlotView::LineColour(0), b = TPlotView::LineColour(1);
    QVERIFY(!Near(a, b));
    // The stroke between passes 1 and 2 passes through the middle of the two points.
    QVERIFY(ColourNear(image, f.At(1.5, 30), a, 1));
    QVERIFY(ColourNear(image, f.At(2.5, 20), b, 1));
    // No stroke across the gap at pass 3 of A, none after B's last value.
    QVERIFY(!ColourNear(image, f.At(3, 70), a, 3));
    for (int y = f.Area.top() + 1; y < f.Area.bottom(); ++y)
      QVERIFY(!Near(image.pixelColor(f.At(4, 0).x(), y), b));
    // Nothing of either line lies where no value is: far from every point and stroke.
    QVERIFY(!ColourNear(image, f.At(1, 50), a, 4));
    QVERIFY(!ColourNear(image, f.At(1, 50), b, 4));
  }

  void aLoneValueAmongManyPassesStillShows() {
    // Passes 2 px apart: the strokes carry the line, and a value between two gaps keeps its dot.
    Plot plot;
    plot.X = PassAxis(120, 8);
    plot.Y = ValueAxis(0, 100, 6);
    std::vector<std::optional<double>> values(120, 20.0);
    values[58] = values[60] = gap;
    values[59] = 80.0;
    plot.Lines = {{"A", values}};
    const auto [image, f] = Render(plot);
    const QColor a = TPlotView::LineColour(0);
    QVERIFY(Near(image.pixelColor(f.At(60, 80)), a));
    QVERIFY(ColourNear(image, f.At(30, 20), a, 1));
    QVERIFY(!ColourNear(image, f.At(60, 50), a, 1));  // no stroke into the gaps
  }

  void eachTickSitsAtItsValue() {
    const Plot plot = TwoLines();
    const auto [image, f] = Render(plot);
    const QColor text = QApplication::palette().color(QPalette::Text);
    // The x ticks hang under the axis at their passes.
    for (const PlotTick& tick : plot.X.Ticks) {
      const QPoint at = f.At(tick.Value, plot.Y.Min) + QPoint(0, 2);
      QVERIFY2(Near(image.pixelColor(at), text), qPrintable(QString::fromStdString(tick.Text)));
      QVERIFY(!Near(image.pixelColor(at + QPoint(3, 0)), text));
    }
    // A grid line across the area at each y tick, none half-way between.
    const QColor grid = QApplication::palette().color(QPalette::Midlight);
    const int x = f.At(3.5, 0).x();
    for (std::size_t t = 1; t + 1 < plot.Y.Ticks.size(); ++t) {
      const double v = plot.Y.Ticks[t].Value;
      QVERIFY2(image.pixel(x, f.At(3.5, v).y()) == grid.rgb(), qPrintable(QString::number(v)));
      QVERIFY(image.pixel(x, f.At(3.5, v + 10).y()) != grid.rgb());
    }
  }

  void anEmptyPlotDrawsTheAxesOnly() {
    Plot plot = TwoLines();
    for (PlotLine& line : plot.Lines) line.Values.assign(line.Values.size(), gap);
    const auto [image, f] = Render(plot);
    for (std::size_t l = 0; l < plot.Lines.size(); ++l)
      QCOMPARE(ColouredInArea(image, f.Area, TPlotView::LineColour(l)), 0);
    // Both axes are drawn whole.
    const QColor text = QApplication::palette().color(QPalette::Text);
    for (int y = f.Area.top(); y <= f.Area.bottom(); ++y)
      QVERIFY(Near(image.pixelColor(f.Area.left(), y), text));
    for (int x = f.Area.left(); x <= f.Area.right(); ++x)
      QVERIFY(Near(image.pixelColor(x, f.Area.bottom()), text));
    // A plot without lines at all (no units measured) is the same frame.
    plot.Lines.clear();
    const auto [none, g] = Render(plot);
    QCOMPARE(ColouredInArea(none, g.Area, TPlotView::LineColour(0)), 0);
    QVERIFY(Near(none.pixelColor(g.Area.bottomLeft()), text));
  }

  void barsSpanLowToHighWithTheMean() {
    Plot plot;
    plot.Title = "CU noise";
    plot.X.Min = 0.5;
    plot.X.Max = 3.5;
    plot.X.Ticks = {{1, "Audio 1"}, {2, "Audio 2"}, {3, "Data"}};
    plot.Y = ValueAxis(0, 10, 6);
    plot.Bars = {{2.0, 6.0, 4.0}, {}, {7.0, 7.0, 7.0}};
    const auto [image, f] = Render(plot);
    const QColor fill = TPlotView::BarColour();
    const QColor text = QApplication::palette().color(QPalette::Text);
    QVERIFY(Near(image.pixelColor(f.At(1, 3)), fill));
    QVERIFY(Near(image.pixelColor(f.At(1, 5.5)), fill));
    QVERIFY(Near(image.pixelColor(f.At(1, 4)), text));  // the mean
    QVERIFY(!Near(image.pixelColor(f.At(1, 7)), fill));
    QVERIFY(!Near(image.pixelColor(f.At(1, 1)), fill));
    QVERIFY(!Near(image.pixelColor(f.At(1.5, 3)), fill));  // between the bars
    // The channel without a bar, and a flat bar still shows its mean.
    for (int y = f.Area.top() + 1; y < f.Area.bottom(); ++y) {
      QVERIFY(!Near(image.pixelColor(f.At(2, 0).x(), y), fill));
      QVERIFY(!Near(image.pixelColor(f.At(2, 0).x(), y), text));
    }
    QVERIFY(Near(image.pixelColor(f.At(3, 7)), text));
  }
};

QTEST_MAIN(PlotViewTest)
#include "PlotViewTest.moc"
