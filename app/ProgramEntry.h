#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "Main.h"

namespace vl {

// The operating system as the program recognises it.
struct OperatingSystem {
  int VersionCode = 0;
  bool Recognised = false;
};
OperatingSystem RecogniseOperatingSystem();
// Whether a debugger traces this process.
bool DebuggerAttached();
// True when a command line argument (after the program) holds a piece, split at spaces, that
// begins with a lower-case "u".
bool InstallSwitchGiven(const QStringList& arguments);
// The per-user lock that keeps a second copy from starting.
QString InstanceLockPath();
// On Windows also a shown main window of another copy, found by its caption; never elsewhere.
bool MainWindowOfAnotherCopy();

// The program from its arguments to the end of its message loop. `startup` lets tests replace
// what is read from the system; `onStarted` runs once the windows exist (tests close them).
int RunProgram(const QStringList& arguments, const std::function<StartupInfo()>& startup,
               const std::function<OperatingSystem()>& operatingSystem,
               const std::function<void(TMainForm&)>& onStarted = {});

}  // namespace vl
