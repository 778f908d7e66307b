#include "ReportPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <map>

#include "QRSignalLevelTest.h"
#include "RoomReport.h"

namespace vl {

namespace {

class BandPainter {
 public:
  BandPainter(QPainter& painter, double scale) : painter_(painter), scale_(scale) {}

  void Paint(const ReportBand& band, double left, double top) {
    for (const ReportItem& item : band.Items) {
      const QPointF at((left + item.X) * scale_, (top + item.Y) * scale_);
      if (item.Rule) {
        painter_.fillRect(QRectF(at, QSizeF(item.Width * scale_, item.Height * scale_)), Qt::black);
        continue;
      }
      const Face& face = FaceOf(item.Font);
      painter_.setFont(face.Font);
      // A box clips a value too long for it, so it never runs into its neighbour; a caption
      // without a box is as wide as its text.
      if (item.Width > 0) {
        painter_.drawText(QRectF(at, QSizeF(item.Width, item.Height) * scale_),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item.Text);
      } else {
        painter_.drawText(at + QPointF(0, face.Metrics.ascent()), item.Text);
      }
    }
  }

 private:
  struct Face {
    QFont Font;
    QFontMetricsF Metrics;
  };

  const Face& FaceOf(const ReportFont& style) {
    const auto found = faces_.find(style);
    if (found != faces_.end()) return found->second;
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(style.PointSize);
    font.setBold(style.Bold);
    font.setItalic(style.Italic);
    font.setUnderline(style.Underline);
    // The report's texts are plain; skipping shaping saves a good part of a large PDF's time.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return faces_.emplace(style, Face{font, QFontMetricsF(font, painter_.device())}).first->second;
  }

  QPainter& painter_;
  const double scale_;
  std::map<ReportFont, Face> faces_;
};

}  // namespace

QString PaintReport(const TSignalLevelTestQuickReport& report, QPagedPaintDevice& target,
                    int copies, const QString& device) {
  const QPageLayout layout = target.pageLayout();
  const std::vector<ReportPage> pages = report.Paginate(PageGeometry::Of(layout));
  QPainter painter;
  if (!painter.begin(&target)) return QString("Cannot start printing on %1.").arg(device);
  // The painter's origin is the corner of the device's printable area; positions are from the
  // paper's corner.
  const double scale = target.logicalDpiX() / 96.0;
  painter.translate(-layout.paintRectPoints().topLeft() * (target.logicalDpiX() / 72.0));
  BandPainter bands(painter, scale);
  const double left = LeftMarginMm * PixelsPerMillimetre;
  for (int copy = 0; copy < copies; ++copy) {
    for (const ReportPage& page : pages) {
      if ((copy > 0 || page.Number > 1) && !target.newPage()) {
        painter.end();
        return QString("Cannot start a new page on %1.").arg(device);
      }
      for (const PlacedBand& placed : page.Bands)
        bands.Paint(report.BandOf(page, placed), left, placed.Top);
    }
    if (report.Room()) {
      if (!target.newPage()) {
        painter.end();
        return QString("Cannot start a new page on %1.").arg(device);
      }
      const PageGeometry paper = PageGeometry::Of(layout);
      const double top = TopMarginMm * PixelsPerMillimetre;
      PaintRoomPage(painter, *report.Room(),
                    QRectF(left, top, paper.Width - left - RightMarginMm * PixelsPerMillimetre,
                           paper.Height - top - BottomMarginMm * PixelsPerMillimetre),
                    scale);
    }
  }
  if (!painter.end()) return QString("Printing on %1 failed.").arg(device);
  return {};
}

}  // namespace vl
