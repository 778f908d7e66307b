#pragma once

#include <QColor>
#include <QWidget>
#include <cstddef>

#include "LevelPlot.h"

// Draws a `Plot` of the details windows: title, legend, axes with their ticks, the lines over the
// passes (broken where a value is missing) and the bars. Everything it shows comes from the plot.
namespace vl {

class TPlotView : public QWidget {
  Q_OBJECT

 public:
  explicit TPlotView(QWidget* parent);

  // Shows `plot` from the next paint on.
  void SetPlot(Plot plot);
  const Plot& Shown() const { return plot_; }

  // The rectangle the axes enclose: the x axis runs along its bottom, the y axis up its left.
  QRect PlotArea() const;

  // The colour of the line at `index`, and of the bars.
  static QColor LineColour(std::size_t index);
  static QColor BarColour();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Several lines, or bars: a row under the title says what each colour is.
  bool HasLegend() const;

  Plot plot_;
};

}  // namespace vl
