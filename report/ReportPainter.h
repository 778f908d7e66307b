#pragma once

#include <QString>

class QPagedPaintDevice;

namespace vl {

class TSignalLevelTestQuickReport;

// Paints the report onto a printer or a PDF writer at the device's resolution, in the device's
// paper size and orientation with the report's own margins, the whole report `copies` times
// over. Returns an empty text, or the message of what failed; `device` names the printer or
// file in that message.
QString PaintReport(const TSignalLevelTestQuickReport& report, QPagedPaintDevice& target,
                    int copies, const QString& device);

}  // namespace vl
