/*
 * Starts a helper program with its standard output sent into a pipe and reads that output back
 * through a C FILE stream. Windows uses CreatePipe and CreateProcessW; elsewhere it uses fork,
 * dup2 and execv. Wait reaps the child and clears the process handle or pid, which is what makes
 * Running false. Kill ends a running child and then waits for it, and the destructor kills a child
 * still running before it closes the stream.
 */
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "SystemText.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl::test {

// A helper program in a process of its own, with its standard output readable line by line.
class ChildProcess {
 public:
  ChildProcess(const char* program, const std::vector<std::string>& args) {
#ifdef _WIN32
    // The pipe's handles are made inheritable so the child can receive the write end.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherited, 0)) throw std::runtime_error("no pipe");
    // Only the write end is meant for the child, so the read end is marked not to be inherited.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = write;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring line = CommandLine(program, args);
    PROCESS_INFORMATION info{};
    // bInheritHandles is TRUE so that the write handle set as hStdOutput reaches the child.
    const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &start, &info);
    // The parent drops its copy of the write end at once, whether or not the start worked. The
    // child then holds the only write end, so reads reach end of file when the child exits.
    CloseHandle(write);
    if (!started) {
      // GetLastError is read before CloseHandle, which could overwrite it.
      const DWORD error = GetLastError();
      CloseHandle(read);
      throw std::runtime_error("cannot start " + std::string(program) + ": " +
                               WindowsErrorText(error));
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    // Text mode: the helper's line ends come as "\n".
    out_ = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(read), _O_RDONLY | _O_TEXT), "rt");
#else
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      // The pipe's write end becomes descriptor 1, the child's standard output.
      dup2(out[1], 1);
      close(out[0]);
      // Both original descriptors are closed, so descriptor 1 is the child's only hold on the
      // pipe.
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(program)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      // execv takes the path as given, with no PATH search, and argv[0] is that same path.
      execv(program, argv.data());
      // 127 reports a failed exec. _exit keeps the copied stdio buffers from being flushed a
      // second time.
      _exit(127);
    }
    // Closing the parent's write end lets a read reach end of file once the child exits.
    close(out[1]);
    out_ = fdopen(out[0], "r");
#endif
  }
  ~ChildProcess() {
    // The child is ended and reaped before the stream is closed.
    if (Running()) Kill();
    if (out_) fclose(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line without its end; empty at the end of the output.
  std::string ReadLine() {
    char line[4096];
    // Lines longer than 4095 characters arrive in several pieces. fgets gives null at end of file
    // or on error, and both read as an empty string.
    if (!fgets(line, sizeof line, out_)) return {};
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string ReadAll() {
    std::string all;
    // Stops at the first empty line, because an empty line reads the same as the end of the
    // output.
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) all += line + "\n";
    return all;
  }
  void Kill() {
    if (!Running()) return;
#ifdef _WIN32
    // 128 + 9 = 137, the value Wait returns on Linux after Kill.
    TerminateProcess(process_, 128 + 9);  // the exit code a SIGKILL gives on Linux
#else
    kill(pid_, SIGKILL);
#endif
    Wait();
  }
  // The exit code, or 128 + the signal that ended it.
  int Wait() {
#ifdef _WIN32
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    CloseHandle(process_);
    process_ = nullptr;
    return static_cast<int>(code);
#else
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by SIGKILL (9) gives 137, the same as a killed child on Windows.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
  }

 private:
#ifdef _WIN32
  bool Running() const {
    return process_ != nullptr;
  }
  // Null when no child is being tracked, either before a start or after Wait.
  HANDLE process_ = nullptr;
#else
  bool Running() const {
    return pid_ > 0;
  }
  // -1 when no child is being tracked; fork's own failure also leaves -1.
  pid_t pid_ = -1;
#endif
  // Reads the pipe's read end; closed in the destructor.
  FILE* out_ = nullptr;
};

}  // namespace vl::test
