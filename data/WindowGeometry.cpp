/*
 * Saves the main window's client-area place and size as four integer settings and restores them,
 * fitting the restored window onto the screen.
 */
#include "WindowGeometry.h"

#include <QWidget>

#include "ScreenFit.h"

namespace vl {

void ReadWindowGeometry(SettingsStore& store, QWidget& window) {
  const SettingNamesTable& names = SettingNames();
  // The current geometry is the default for each missing setting, so a first start keeps the
  // window's own size and place.
  QRect client = window.geometry();
  client.moveLeft(ReadIntegerSetting(store, names.MainFormLeft, client.left()));
  client.moveTop(ReadIntegerSetting(store, names.MainFormTop, client.top()));
  client.setWidth(ReadIntegerSetting(store, names.MainFormWidth, client.width()));
  client.setHeight(ReadIntegerSetting(store, names.MainFormHeight, client.height()));
  window.setGeometry(client);
  // Fitting after setGeometry moves a stored place that lies outside the screen's available area
  // back into view.
  FitOnScreen(window);
}

void WriteWindowGeometry(SettingsStore& store, const QWidget& window) {
  const SettingNamesTable& names = SettingNames();
  const QRect client = window.geometry();
  WriteIntegerSetting(store, names.MainFormLeft, client.left());
  WriteIntegerSetting(store, names.MainFormTop, client.top());
  WriteIntegerSetting(store, names.MainFormWidth, client.width());
  WriteIntegerSetting(store, names.MainFormHeight, client.height());
}

}  // namespace vl
