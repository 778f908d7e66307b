#pragma once

#include "Regstri.h"

class QWidget;

namespace vl {

// The four values are the client area's place and size (QWidget::geometry()), written and applied
// as such: a window system places a window by its client area until it has framed it, so a frame
// corner saved and then applied as a client corner would walk the window off the screen by its
// title bar at every start. A restored geometry is fitted into the screen's available area.
void ReadWindowGeometry(SettingsStore& store, QWidget& window);
void WriteWindowGeometry(SettingsStore& store, const QWidget& window);

}  // namespace vl
