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

// Runs `program` with `args` and extra environment variables, collecting its output. With
// `interruptAfterMs`, the program gets SIGINT that long after it started, or after `begun` first
// returned true (looked at every 10 ms for at most a minute): a loaded machine may take longer
// than the whole delay just to start the program.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env = {},
                             int interruptAfterMs = 0, const std::function<bool()>& begun = {}) {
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
  if (interruptAfterMs > 0) {
    for (int waited = 0; begun && !begun() && waited < 60000; waited += 10) usleep(10000);
    usleep(static_cast<useconds_t>(interruptAfterMs) * 1000);
    kill(pid, SIGINT);
  }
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

}  // namespace vl::test
