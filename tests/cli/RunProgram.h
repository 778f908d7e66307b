#pragma once

#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SystemText.h"

namespace vl::test {

struct ProgramRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

#ifdef _WIN32
using ProgramId = HANDLE;
#else
using ProgramId = pid_t;
#endif

// The exit status of a program ended at once from outside (SIGKILL on Linux, TerminateProcess
// with the same code on Windows).
inline constexpr int KilledExit = 128 + 9;

inline void KillProgram(ProgramId program) {
#ifdef _WIN32
  TerminateProcess(program, KilledExit);
#else
  kill(program, SIGKILL);
#endif
}

inline void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace detail {

inline std::string Slurp(const std::filesystem::path& path) {
  std::stringstream s;
  {
    // Text mode: on Windows a program's "\r\n" line ends read as "\n", as on Linux.
    std::ifstream in(path);
    s << in.rdbuf();
  }
  std::filesystem::remove(path);
  return s.str();
}

#ifdef _WIN32
// This process's environment with `env` set over it, as CreateProcessW takes it.
inline std::wstring Environment(const std::map<std::string, std::string>& env) {
  std::map<std::wstring, std::wstring> merged;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    const std::wstring text(entry);
    const std::size_t equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
    if (equals != std::wstring::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [k, v] : env) merged[Widen(k)] = Widen(v);
  std::wstring result;
  for (const auto& [k, v] : merged) result += k + L"=" + v + L'\0';
  return result + L'\0';
}

inline HANDLE OutputFile(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace detail

// Runs `program` with `args` and extra environment variables, collecting its output. `drive`
// runs once the program has started, with the program and the file its standard error goes
// to; the program is waited for when it returns.
inline ProgramRun DriveProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               const std::function<void(ProgramId, const std::string&)>& drive) {
#ifdef _WIN32
  std::random_device random;
  const std::string stem = "vl-run-" + std::to_string(random());
  const std::filesystem::path outPath = std::filesystem::temp_directory_path() / (stem + "-out");
  const std::filesystem::path errPath = std::filesystem::temp_directory_path() / (stem + "-err");
  const HANDLE out = detail::OutputFile(outPath);
  const HANDLE err = detail::OutputFile(errPath);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = err;
  std::wstring line = CommandLine(program, args);
  std::wstring environment = detail::Environment(env);
  PROCESS_INFORMATION info{};
  const bool started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     environment.data(), nullptr, &start, &info);
  CloseHandle(out);
  CloseHandle(err);
  DWORD code = 127;  // as a shell says of a program it cannot start
  if (started) {
    CloseHandle(info.hThread);
    if (drive) drive(info.hProcess, errPath.string());
    WaitForSingleObject(info.hProcess, INFINITE);
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
  }
  return {static_cast<int>(code), detail::Slurp(outPath), detail::Slurp(errPath)};
#else
  char outPath[] = "/tmp/vl-run-out-XXXXXX";
  char errPath[] = "/tmp/vl-run-err-XXXXXX";
  const int out = mkstemp(outPath);
  const int err = mkstemp(errPath);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (drive) drive(pid, errPath);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out);
  close(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), detail::Slurp(outPath),
          detail::Slurp(errPath)};
#endif
}

// As DriveProgram. With `interruptAfterMs`, the program gets SIGINT that long after it started,
// or after `begun` first returned true (looked at every 10 ms for at most a minute): a loaded
// machine may take longer than the whole delay just to start the program. Linux only: on
// Windows Ctrl+C reaches only a program on the same console.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {},
                             int interruptAfterMs = 0, const std::function<bool()>& begun = {}) {
  return DriveProgram(program, args, env, [&](ProgramId id, const std::string&) {
    if (interruptAfterMs <= 0) return;
    for (int waited = 0; begun && !begun() && waited < 60000; waited += 10) SleepMs(10);
    SleepMs(interruptAfterMs);
#ifdef _WIN32
    (void)id;
    ADD_FAILURE() << "no Ctrl+C is sent to a program on Windows";
#else
    kill(id, SIGINT);
#endif
  });
}

}  // namespace vl::test
