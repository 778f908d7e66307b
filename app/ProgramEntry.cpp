/*
 * Starts the window program. The command line, the settings store and the per-user instance lock
 * can each end the run at once with a message and exit code 0, while an unrecognised operating
 * system only warns. After these checks RunProgram builds the main window, the data module, the
 * dialogs, the test list and the history as its own locals, links them to each other and runs the
 * Qt event loop. All of them live until the event loop returns. The free functions supply what
 * RunProgram and the startup info read from the system.
 */
#include "ProgramEntry.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <QApplication>
#include <QFile>
#include <QLockFile>
#include <QOperatingSystemVersion>
#include <QStandardPaths>
#include <QTimer>

#include "DataModule1.h"
#include "Dialogs.h"
#include "EditDelegateUnits.h"
#include "ManageDatabase.h"
#include "OurMessageBox.h"
#include "ProductInfo.h"
#ifndef _WIN32
#include "QuitOnSignal.h"
#endif
#include "Regstri.h"
#include "ScreenFit.h"
#include "Settings.h"
#include "TestHistory.h"
#include "TestListTable.h"

namespace vl {

// On Windows the version is looked up by its major and minor number. Major 4 gives code 1 whatever
// the minor, and a listed pair gives its code, so 6.1 gives 6. Any other 5, 6 or 10 gives code 0
// but still counts as recognised. Elsewhere only Linux and macOS builds are recognised, and always
// with code 0.
OperatingSystem RecogniseOperatingSystem() {
  const QOperatingSystemVersion os = QOperatingSystemVersion::current();
  if (os.type() == QOperatingSystemVersion::Windows) {
    const int major = os.majorVersion();
    const int minor = os.minorVersion();
    struct Row {
      int Major, Minor, Code;
    };
    constexpr Row table[] = {{5, 0, 2}, {5, 1, 3}, {5, 2, 4}, {6, 0, 5},
                             {6, 1, 6}, {6, 2, 7}, {6, 3, 8}, {10, 0, 9}};
    if (major == 4) return {1, true};
    for (const Row& r : table)
      if (r.Major == major && r.Minor == minor) return {r.Code, true};
    return {0, major == 5 || major == 6 || major == 10};
  }
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS)
  return {0, true};
#else
  return {0, false};
#endif
}

bool DebuggerAttached() {
#ifdef _WIN32
  return IsDebuggerPresent() != 0;
#else
  // Off Windows the kernel's status file names the tracing process: "TracerPid:" followed by 0
  // means no tracer. A file that cannot be read, or one without that line, counts as no debugger.
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("TracerPid:")) return line.mid(10).trimmed() != "0";
  return false;
#endif
}

// Index 0 is the program itself and is skipped. Example: the argument "-x update" splits into "-x"
// and "update", and the second begins with 'u', so the result is true; "/u" would not count, as it
// begins with '/'.
bool InstallSwitchGiven(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i)
    for (const QString& piece : arguments[i].split(' ', Qt::SkipEmptyParts))
      if (piece.startsWith('u')) return true;
  return false;
}

QString InstanceLockPath() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/vlinstall.lock";
}

bool MainWindowOfAnotherCopy() {
#ifdef _WIN32
  // The desktop is the user's session: a top-level window with the main window's caption is a
  // copy this user started, also one that kept no lock (an older version).
  return FindWindowW(nullptr, L"Vantrel Install") != nullptr;
#else
  return false;
#endif
}

int RunProgram(const QStringList& arguments, const std::function<StartupInfo()>& startup,
               const std::function<OperatingSystem()>& operatingSystem,
               const std::function<void(TMainForm&)>& onStarted) {
  // The switch is handled before the settings, the lock or any window, so it is answered even
  // while another copy runs.
  if (InstallSwitchGiven(arguments)) {
    ShowSimpleMessage(
        "Vantrel Install is now installed and ready for use. Use\r\nthe Dekstop or Start menu "
        "shortcuts to start the program");
    return 0;
  }
  StartupInfo info = startup();
  const OperatingSystem os = operatingSystem();
  // Only the version code goes into the startup info handed to the main window; Recognised is used
  // just below.
  info.OsVersionCode = os.VersionCode;

  std::unique_ptr<SettingsStore> settings = OpenProgramKey();
  if (!settings || !settings->Healthy()) {
    ShowSimpleMessage("Registry error, terminating!");
    return 0;
  }
  // An unknown system warns only when OSWarningDue allows it for these settings, and the program
  // goes on either way.
  if (!os.Recognised) {
    if (OSWarningDue(*settings))
      ShowSimpleMessage(QString("Unknown OS type and version, visit ") + kProductWebAddress +
                        " for more information!");
  }
  // tryLock(0) returns at once instead of waiting, and `instance` holds the lock until RunProgram
  // returns after the event loop.
  QLockFile instance(InstanceLockPath());
  instance.setStaleLockTime(0);
  if (!instance.tryLock(0) || MainWindowOfAnotherCopy()) {
    ShowSimpleMessage("Vantrel Install is already started!");
    return 0;
  }

  const WindowsOnScreen onScreen;
  // The main window is built only after every check has passed; the objects built next read its
  // folders and port.
  TMainForm mainForm(*settings, info);
  // Without its table the program still starts: the reason is shown and the table stays closed.
  TDM1 dataModule;
  if (!dataModule.DataModuleCreate(QFile::encodeName(mainForm.WorkFolder).toStdString(),
                                   QFile::encodeName(mainForm.ProgramFolder).toStdString()))
    ShowSystemMessageBox(&mainForm, QString::fromStdString(dataModule.ErrorText()),
                         MessageBoxCaption, MessageStop, ButtonsOk, 0);
  TSettingsForm settingsForm(&mainForm, *settings, mainForm.ComPortNumber, mainForm.ComPortDevice);
  SettingsForm = &settingsForm;
  // `registration` is a local that stays alive for the whole event loop, since the delegate unit
  // form gets only its address.
  const RegistrationContext registration = mainForm.RemoteRegistrationContext();
  TEditDelegateUnitForm editDelegateUnitForm(
      &mainForm, dataModule.TestTable, mainForm.Contact().CuContactEstablished, &registration);
  TestListTable testList(dataModule.TestTable);
  // The run reaches the test table through this list, which is set up whether or not the data
  // module opened.
  mainForm.Run().SetTable(&testList);
  // Without its history the program goes on; the reason is shown once and the file left alone.
  TestHistory history;
  if (!history.Open(QFile::encodeName(mainForm.WorkFolder).toStdString() /
                    std::filesystem::path(TestHistoryFile)))
    ShowSystemMessageBox(&mainForm, QString::fromStdString(HistoryUnavailableText(history)),
                         MessageBoxCaption, MessageWarning, ButtonsOk, 0);
  mainForm.SetHistory(&history);
  editDelegateUnitForm.SetHistory(&history);
  TManageDatabaseForm manageDatabaseForm(
      &mainForm, {mainForm.ControlDatabaseFolder, mainForm.ControlDatabaseFolder3,
                  mainForm.ControlDatabaseList, mainForm.ControlDatabaseListVersion,
                  mainForm.ControlDatabaseList3, mainForm.ControlDatabaseList3Loaded});
  ManageDatabaseForm = &manageDatabaseForm;
  // Stored settings that could not be used, each with what is used instead.
  if (!settings->Ignored.empty()) {
    QString ignored;
    for (const std::string& text : settings->Ignored)
      ignored += (ignored.isEmpty() ? "" : "\r\n") + QString::fromStdString(text);
    ShowMessageBox(ignored, MessageWarning, ButtonsOk, 0, MessageBoxCaption);
  }
  mainForm.show();
#ifndef _WIN32
  // Off Windows, SIGINT and SIGTERM reach CloseOnSignal for as long as the event loop runs.
  const QuitOnSignal quitOnSignal([&] { mainForm.CloseOnSignal(); });
#endif
  // The zero timer runs onStarted once the event loop has begun, so the window is already shown by
  // then.
  if (onStarted) QTimer::singleShot(0, &mainForm, [&] { onStarted(mainForm); });
  QApplication::exec();
  SettingsForm = nullptr;
  return 0;
}

}  // namespace vl
