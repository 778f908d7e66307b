#pragma once

#include "Regstri.h"

class QWidget;

namespace vl {

// Left and top are the outer frame's corner (what QWidget::pos() reports and move() takes), width
// and height the client area (size() and resize()). Each pair is read and applied through the
// same kind of geometry, so a window that is saved and restored does not creep by its frame.
void ReadWindowGeometry(SettingsStore& store, QWidget& window);
void WriteWindowGeometry(SettingsStore& store, const QWidget& window);

}  // namespace vl
