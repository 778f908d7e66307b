#pragma once

// The picture programs' one way of writing a window for a person to look at.
#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdio>

namespace vl::test {

// Writes what `window` paints as a PNG and says so on standard output.
inline bool SavePicture(QWidget& window, const QString& file) {
  QApplication::processEvents();
  const bool ok = window.grab().save(file);
  std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", qPrintable(file), window.width(),
              window.height());
  return ok;
}

}  // namespace vl::test
