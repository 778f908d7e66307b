#pragma once

#include <QString>

#include "PdfCanvas.h"

class QPagedPaintDevice;

namespace vl {

class TSignalLevelTestQuickReport;
struct ReportFont;
struct ReportPage;

// A report font on a canvas of 96-dpi pixels.
CanvasFont CanvasFontOf(const ReportFont& font);

// One page of the report on `canvas`, in 96-dpi pixels from the paper's corner.
void DrawReportPage(Canvas& canvas, const TSignalLevelTestQuickReport& report,
                    const ReportPage& page);

// Prints the report on a printer at the device's resolution, in the device's paper size and
// orientation with the report's own margins, the whole report `copies` times over. Returns an
// empty text, or the message of what failed; `device` names the printer in that message.
QString PaintReport(const TSignalLevelTestQuickReport& report, QPagedPaintDevice& target,
                    int copies, const QString& device);

// The report as a PDF document on A4 portrait pages, written piece by piece into `write`. False
// when it failed; `reason` is then the PDF writer's reason, or empty when `write` refused a piece.
bool WriteReportPdf(const TSignalLevelTestQuickReport& report, const PdfCanvas::Writer& write,
                    QString& reason);

}  // namespace vl
