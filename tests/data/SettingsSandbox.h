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

  // The settings file as an older version or a person's editor may have left it. On Windows the
  // settings are the registry key, shared by the process's Wine prefix: each "name=value" line
  // of the [General] section is written there as a string, as a person's registry editor would.
  void WriteSettingsFile(const QByteArray& text) const {
#ifdef _WIN32
    QSettings key(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantrel"),
                  QStringLiteral("VLInstall"));
    key.clear();
    for (const QByteArray& line : text.split('\n')) {
      const qsizetype equals = line.indexOf('=');
      if (equals > 0)
        key.setValue(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    key.sync();
    if (key.status() != QSettings::NoError) qFatal("cannot write the program key");
#else
    QDir().mkpath(SettingsFolder());
    QFile file(SettingsFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
      qFatal("cannot write %s", qPrintable(SettingsFile()));
#endif
  }
  // What the settings hold as stored: the file's bytes, or on Windows the key's values, a
  // "name=value" line each.
  QByteArray StoredSettings() const {
#ifdef _WIN32
    const QSettings key(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantrel"),
                        QStringLiteral("VLInstall"));
    QByteArray lines;
    for (const QString& name : key.allKeys())
      lines += (name + '=' + key.value(name).toString() + '\n').toUtf8();
    return lines;
#else
    QFile file(SettingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
#endif
  }

  QTemporaryDir Root;
  const QString Config, Data, Runtime;
};

}  // namespace vl::test
