#pragma once

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace vl::test {

// Gives one test its own XDG config, data and runtime folders.
class SettingsSandbox {
 public:
  SettingsSandbox()
      : Config(Root.filePath(QStringLiteral("config"))),
        Data(Root.filePath(QStringLiteral("data"))),
        Runtime(Root.filePath(QStringLiteral("runtime"))) {
    QDir().mkpath(Config);
    QDir().mkpath(Data);
    QDir().mkpath(Runtime);
    QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_DATA_HOME", Data.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", Runtime.toLocal8Bit());
    PointConfigAt(Config);
  }

  // Qt fixes the settings root at its first use in a process; setPath moves it along with the
  // environment, so tests that share a process still get a folder each.
  static void PointConfigAt(const QString& folder) {
    qputenv("XDG_CONFIG_HOME", folder.toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  }

  QString SettingsFolder() const { return Config + QStringLiteral("/Vantrel"); }
  QString SettingsFile() const { return SettingsFolder() + QStringLiteral("/VLInstall.conf"); }

  // The settings file as an older version or a person's editor may have left it.
  void WriteSettingsFile(const QByteArray& text) const {
    QDir().mkpath(SettingsFolder());
    QFile file(SettingsFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
      qFatal("cannot write %s", qPrintable(SettingsFile()));
  }

  QTemporaryDir Root;
  const QString Config, Data, Runtime;
};

}  // namespace vl::test
