/*
 * Reads each thread's name, processor time and switch counts from the /proc task folders of a
 * process, keyed by thread id, and prints the rates between two such samples as a table.
 * SampleThreads reads three files per task through Slurp and Field; PrintLoad subtracts a `before`
 * map from an `after` map, so both should come from the same process and `seconds` must be the
 * time between them.
 */
#include "ThreadLoad.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

// The whole text of a file, read through its stream buffer in one go.
std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after "key:" in a status text, or 0 when the key is absent; stoull skips the
// whitespace after the colon and stops at the line's end. The first match in the text is the one
// taken.
std::uint64_t Field(const std::string& status, const std::string& key) {
  const auto at = status.find(key + ":");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + key.size() + 1));
}

}  // namespace

std::map<pid_t, ThreadCounters> SampleThreads(pid_t pid) {
  const std::filesystem::path tasks =
      "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/task";
  std::map<pid_t, ThreadCounters> threads;
  // With an error code, a task folder that cannot be listed ends the loop at once and gives an
  // empty map instead of throwing.
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    ThreadCounters t;
    t.Name = Slurp(task.path() / "comm");
    // "comm" ends in a newline; dropped so the name fits its column.
    if (!t.Name.empty() && t.Name.back() == '\n') t.Name.pop_back();
    // The first figure is the nanoseconds on a processor, finer than the clock ticks of "stat".
    std::istringstream(Slurp(task.path() / "schedstat")) >> t.CpuNs;
    const std::string status = Slurp(task.path() / "status");
    t.Voluntary = Field(status, "voluntary_ctxt_switches");
    t.Involuntary = Field(status, "nonvoluntary_ctxt_switches");
    // Each task folder is named by its thread id.
    threads[static_cast<pid_t>(std::stol(task.path().filename().string()))] = t;
  }
  return threads;
}

void NameThread(pid_t tid, const std::string& name) {
  std::ofstream("/proc/self/task/" + std::to_string(tid) + "/comm") << name.substr(0, 15);
}

void PrintLoad(std::ostream& out, const std::string& title,
               const std::map<pid_t, ThreadCounters>& before,
               const std::map<pid_t, ThreadCounters>& after, double seconds,
               const std::set<pid_t>& notCounted) {
  char line[160];
  out << title << " (" << seconds << " s)\n";
  std::snprintf(line, sizeof line, "  %-8s %-16s %12s %12s %10s\n", "thread", "name", "wakeups/s",
                "switches/s", "cpu %");
  out << line;
  double wakeups = 0, switches = 0, cpu = 0;
  for (const auto& [tid, now] : after) {
    const auto was = before.find(tid);
    // A thread that started after `before` counts from zero.
    const ThreadCounters start = was == before.end() ? ThreadCounters{} : was->second;
    const double w = static_cast<double>(now.Voluntary - start.Voluntary) / seconds;
    // Switches per second include the wake-ups: voluntary plus involuntary.
    const double s = w + static_cast<double>(now.Involuntary - start.Involuntary) / seconds;
    // Nanoseconds to percent of one core: divide by 1e9, times 100. Example: 5e8 ns over 2 s gives
    // 5e8 / 1e7 / 2 = 25 %.
    const double c = static_cast<double>(now.CpuNs - start.CpuNs) / 1e7 / seconds;
    const bool counted = !notCounted.contains(tid);
    std::snprintf(line, sizeof line, "  %-8d %-16s %12.1f %12.1f %10.3f%s\n", tid, now.Name.c_str(),
                  w, s, c, counted ? "" : "  (not counted)");
    out << line;
    // Threads that are not counted are still printed, but are kept out of the process line.
    if (!counted) continue;
    wakeups += w;
    switches += s;
    cpu += c;
  }
  std::snprintf(line, sizeof line, "  %-25s %12.1f %12.1f %10.3f\n", "process", wakeups, switches,
                cpu);
  out << line << '\n';
}

}  // namespace bench
