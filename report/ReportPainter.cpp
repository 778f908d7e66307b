#include "ReportPainter.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QRSignalLevelTest.h"
#include "QtCanvas.h"
#include "RoomReport.h"

namespace vl {

namespace {

constexpr Rgb Black{0, 0, 0};

void DrawItem(Canvas& canvas, const ReportItem& item, const QPointF& at) {
  if (item.Rule) {
    canvas.Rect(QRectF(at, QSizeF(item.Width, item.Height)), Black);
    return;
  }
  if (item.Fill) canvas.Rect(QRectF(at, QSizeF(item.Width, item.Height)), *item.Fill);
  canvas.SetFont(CanvasFontOf(item.Font));
  // A box clips a value too long for it, so it never runs into its neighbour; a caption
  // without a box is as wide as its text.
  if (item.Width > 0)
    BoxedText(canvas, QRectF(at, QSizeF(item.Width, item.Height)), item.Text, Black,
              TextAlign::TopLeft);
  else
    canvas.Text(at + QPointF(0, canvas.Ascent()), item.Text, Black);
}

bool IsCaption(const ReportItem& item) {
  return !item.Rule && *item.Name == '\0';
}

// The captions of all the page's unit blocks as one drawing, kept once for each arrangement of
// blocks where the canvas can (a full page of blocks is the same on every page): placing it
// costs a PDF far less than placing each block's captions. `band` is the page's first block.
void DrawDetailCaptions(Canvas& canvas, const ReportPage& page, const ReportBand& band,
                        double left) {
  std::vector<double> tops;
  for (const PlacedBand& placed : page.Bands)
    if (placed.Kind == BandKind::Detail) tops.push_back(placed.Top);
  std::string key = "unit captions";
  for (const double top : tops) key += ' ' + std::to_string(top - tops.front());
  canvas.Stamp(key, QRectF(0, 0, BandWidth, tops.back() - tops.front() + band.Height),
               QPointF(left, tops.front()), [&](Canvas& c, const QPointF& origin) {
                 for (const double top : tops)
                   for (const ReportItem& item : band.Items)
                     if (IsCaption(item))
                       DrawItem(c, item, origin + QPointF(item.X, top - tops.front() + item.Y));
               });
}

void DrawBand(Canvas& canvas, const ReportBand& band, double left, double top) {
  const bool detail = band.Kind == BandKind::Detail;
  for (const ReportItem& item : band.Items)
    if (!detail || !IsCaption(item)) DrawItem(canvas, item, QPointF(left + item.X, top + item.Y));
}

// Every page of the report `copies` times over, the room page last; `newPage` starts each page
// after the first and says whether it could.
bool DrawReport(Canvas& canvas, const TSignalLevelTestQuickReport& report,
                const PageGeometry& paper, int copies, const std::function<bool()>& newPage) {
  const std::vector<ReportPage> pages = report.Paginate(paper);
  for (int copy = 0; copy < copies; ++copy) {
    for (const ReportPage& page : pages) {
      if ((copy > 0 || page.Number > 1) && !newPage()) return false;
      DrawReportPage(canvas, report, page);
    }
    if (report.Room()) {
      if (!newPage()) return false;
      const double left = LeftMarginMm * PixelsPerMillimetre;
      const double top = TopMarginMm * PixelsPerMillimetre;
      PaintRoomPage(canvas, *report.Room(),
                    QRectF(left, top, paper.Width - left - RightMarginMm * PixelsPerMillimetre,
                           paper.Height - top - BottomMarginMm * PixelsPerMillimetre));
    }
  }
  return true;
}

}  // namespace

CanvasFont CanvasFontOf(const ReportFont& font) {
  return {font.PointSize * 96.0 / 72, font.Bold, font.Italic, font.Underline};
}

void DrawReportPage(Canvas& canvas, const TSignalLevelTestQuickReport& report,
                    const ReportPage& page) {
  const double left = LeftMarginMm * PixelsPerMillimetre;
  bool captions = false;
  for (const PlacedBand& placed : page.Bands) {
    const ReportBand band = report.BandOf(page, placed);
    if (band.Kind == BandKind::Detail && !std::exchange(captions, true))
      DrawDetailCaptions(canvas, page, band, left);
    DrawBand(canvas, band, left, placed.Top);
  }
}

QString PaintReport(const TSignalLevelTestQuickReport& report, QPagedPaintDevice& target,
                    int copies, const QString& device) {
  const QPageLayout layout = target.pageLayout();
  QPainter painter;
  if (!painter.begin(&target)) return QString("Cannot start printing on %1.").arg(device);
  // The painter's origin is the corner of the device's printable area; positions are from the
  // paper's corner.
  painter.translate(-layout.paintRectPoints().topLeft() * (target.logicalDpiX() / 72.0));
  QtCanvas canvas(painter, target.logicalDpiX() / 96.0);
  if (!DrawReport(canvas, report, PageGeometry::Of(layout), copies,
                  [&target] { return target.newPage(); })) {
    painter.end();
    return QString("Cannot start a new page on %1.").arg(device);
  }
  if (!painter.end()) return QString("Printing on %1 failed.").arg(device);
  return {};
}

bool WriteReportPdf(const TSignalLevelTestQuickReport& report, const PdfCanvas::Writer& write,
                    QString& reason) {
  const PageGeometry paper = PageGeometry::A4Portrait();
  PdfCanvas pdf(paper.Width, paper.Height, write);
  pdf.SetTitle(report.Title().Find("HeaderQRLabel")->Text, QStringLiteral("Vantrel Install"));
  DrawReport(pdf, report, paper, 1, [&pdf] {
    pdf.NewPage();
    return true;
  });
  return pdf.Finish(reason);
}

}  // namespace vl
