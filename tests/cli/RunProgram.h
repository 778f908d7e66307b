#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vl::test {

struct ProgramRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

// Runs `program` with `args` and extra environment variables, collecting its output. `drive`
// runs once the program has started, with its process id and the file its standard error goes
// to; the program is waited for when it returns.
inline ProgramRun DriveProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               const std::function<void(pid_t, const std::string&)>& drive) {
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
  const auto slurp = [](const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(path);
    return s.str();
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(outPath),
          slurp(errPath)};
}

// As DriveProgram. With `interruptAfterMs`, the program gets SIGINT that long after it started,
// or after `begun` first returned true (looked at every 10 ms for at most a minute): a loaded
// machine may take longer than the whole delay just to start the program.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {},
                             int interruptAfterMs = 0, const std::function<bool()>& begun = {}) {
  return DriveProgram(program, args, env, [&](pid_t pid, const std::string&) {
    if (interruptAfterMs <= 0) return;
    for (int waited = 0; begun && !begun() && waited < 60000; waited += 10) usleep(10000);
    usleep(static_cast<useconds_t>(interruptAfterMs) * 1000);
    kill(pid, SIGINT);
  });
}

}  // namespace vl::test
