#pragma once

// The window program in a sandbox: its own settings, data and runtime folders, the in-process
// simulated CU behind the serial link, and a test table filled with seats. Shared by the window
// tests and the window benchmarks.
#ifdef _WIN32
#include <windows.h>
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ProgramEntry.h"
#include "Regstri.h"
#include "SimServer.h"
#include "TestTable.h"

namespace vl::test {

#ifdef _WIN32
// Windows keeps the settings and the name of the user's AppData under HKEY_CURRENT_USER: this
// process gets a key of its own in its place (removed again at the end), where AppData names a
// folder in `home`. (The single-instance lock stays in the user's profile folder, which Qt takes
// from the account, so the window programs under test run one at a time.)
class SandboxKey {
 public:
  explicit SandboxKey(const QTemporaryDir& home)
      : name_(std::wstring(Parent) + L"\\" + std::to_wstring(GetCurrentProcessId())) {
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
    RegCreateKeyExW(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                    nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, key_);
    const QString appData = home.path() + "/AppData";
    QDir().mkpath(appData);
    QSettings(
        QStringLiteral(
            R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders)"),
        QSettings::NativeFormat)
        .setValue("AppData", QDir::toNativeSeparators(appData));
  }
  ~SandboxKey() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, Parent);  // once no other process has its key there
  }
  SandboxKey(const SandboxKey&) = delete;
  SandboxKey& operator=(const SandboxKey&) = delete;

 private:
  static constexpr const wchar_t* Parent = L"Software\\Vantrel test sandboxes";
  std::wstring name_;
  HKEY key_ = nullptr;
};
#else
// Points the XDG folders of this process into `home`; before the QApplication exists, since the
// settings store keeps its paths for the life of a process.
inline void SandboxFolders(const QTemporaryDir& home) {
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    const QString dir = home.path() + "/" + name;
    QDir().mkpath(dir);
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(name, dir.toUtf8());
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
}
#endif

// A program's main: `run` runs in a sandboxed, offscreen application named as the program;
// `argc` and `argv` keep what Qt leaves of them (a -platform option is taken out).
template <class Run>
int InSandbox(int& argc, char** argv, Run run) {
  QTemporaryDir home;
#ifdef _WIN32
  SandboxKey key(home);
#else
  SandboxFolders(home);
#endif
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vantrel Install");
  QApplication::setQuitOnLastWindowClosed(false);
  return run();
}

inline void CloseSoon(TMainForm& window) {
  QTimer::singleShot(0, &window, [&window] { window.close(); });
}

// Runs the window program without a splash; `onStarted` gets the main window once the message
// loop runs.
inline int RunWindow(const QStringList& args, const std::function<void(TMainForm&)>& onStarted,
                     OperatingSystem os = {0, true}, int tickInterval = 100) {
  return RunProgram(
      QStringList{"vlinstall"} + args,
      [tickInterval] {
        StartupInfo info;
        info.DebuggerAttached = true;
        info.TickInterval = tickInterval;
        return info;
      },
      [os] { return os; },
      [&onStarted](TMainForm& w) {
        onStarted(w);
        // A failed check returns before the test's own close: the program must end all the same,
        // or the test program waits for it until it is killed.
        if (QTest::currentTestFailed()) CloseSoon(w);
      });
}

// Removes everything inside `path`, keeping the folder itself.
inline void EmptyFolder(const QString& path) {
  for (const QFileInfo& entry :
       QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (entry.isDir())
      QDir(entry.filePath()).removeRecursively();
    else
      QFile::remove(entry.filePath());
  }
}

// Empties the sandbox's settings and data folders between the test functions of one process, so
// each starts as a clean installation; the folders stay, as the settings store keeps their paths.
inline void ClearSandbox() {
  QSettings("Vantrel", "VLInstall").clear();
  EmptyFolder(AppDataFolder());
#ifndef _WIN32
  EmptyFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"));
#endif
}

// Starts `server` and points the next window program at it; the reason when it cannot start.
inline std::string UseSimulator(sim::SimServer& server) {
  std::string error;
  if (!server.Start(&error)) return error;
  QSettings("Vantrel", "VLInstall")
      .setValue("ComPortDevice", QString::fromStdString(server.DevicePath()));
  return {};
}

// The test table in the work folder, copied from `templateFile` and holding these seats and
// units (each to be tested); empty when it could not be made.
inline std::filesystem::path MakeTestTable(const std::filesystem::path& templateFile,
                                           const std::vector<std::pair<int, int>>& seats) {
  const std::filesystem::path work = WorkFolderIn(AppDataFolder()).toStdU16String();
  std::filesystem::create_directories(work);
  const auto file = work / "DelegateUnitContactTest2.DB";
  std::error_code error;
  std::filesystem::copy_file(templateFile, file, std::filesystem::copy_options::overwrite_existing,
                             error);
  TestTable table;
  if (error || !table.Open(file, true)) return {};
  for (const auto& [seat, unit] : seats) {
    table.Insert();
    table.SetInteger(TestTable::SeatNumber, seat);
    table.SetInteger(TestTable::DelegateUnitID, unit);
    if (!table.Post()) return {};
  }
  return file;
}

// The template that the build places beside the window tests.
inline std::filesystem::path TemplateBesideProgram() {
  return QCoreApplication::applicationDirPath().toStdString() +
         "/DBWork/DelegateUnitContactTest2.DB";
}

// Starts `server` for the next window with these seats and units on a new test list; the reason
// when it cannot.
inline std::string ServeTestList(sim::SimServer& server,
                                 const std::vector<std::pair<int, int>>& seats) {
  std::string error = UseSimulator(server);
  if (error.empty() && MakeTestTable(TemplateBesideProgram(), seats).empty())
    error = "the test table could not be made";
  return error;
}

}  // namespace vl::test
