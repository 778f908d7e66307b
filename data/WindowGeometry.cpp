#include "WindowGeometry.h"

#include <QWidget>

namespace vl {

void ReadWindowGeometry(SettingsStore& store, QWidget& window) {
  const SettingNamesTable& names = SettingNames();
  window.move(ReadIntegerSetting(store, names.MainFormLeft, window.x()), window.y());
  window.move(window.x(), ReadIntegerSetting(store, names.MainFormTop, window.y()));
  window.resize(ReadIntegerSetting(store, names.MainFormWidth, window.width()), window.height());
  window.resize(window.width(), ReadIntegerSetting(store, names.MainFormHeight, window.height()));
}

void WriteWindowGeometry(SettingsStore& store, const QWidget& window) {
  const SettingNamesTable& names = SettingNames();
  WriteIntegerSetting(store, names.MainFormLeft, window.x());
  WriteIntegerSetting(store, names.MainFormTop, window.y());
  WriteIntegerSetting(store, names.MainFormWidth, window.width());
  WriteIntegerSetting(store, names.MainFormHeight, window.height());
}

}  // namespace vl
