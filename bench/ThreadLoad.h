#pragma once

// CPU time and context switches of each thread of a process, from /proc, and a table of what
// the threads did between two samples.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>

namespace bench {

struct ThreadCounters {
  std::string Name;
  std::uint64_t CpuNs = 0;        // time on a processor
  std::uint64_t Voluntary = 0;    // the thread went to sleep: each is one wake-up later
  std::uint64_t Involuntary = 0;  // the scheduler took the processor away
};

// The threads of `pid` (0: this process) by thread id.
std::map<pid_t, ThreadCounters> SampleThreads(pid_t pid = 0);

// Names a thread of this process as the table shows it (at most 15 characters).
void NameThread(pid_t tid, const std::string& name);

// Per thread, and summed over all threads but the `notCounted` ones (a simulated CU in the same
// process): wake-ups (voluntary switches) and all switches a second, and CPU in percent of one
// core, between `before` and `after`.
void PrintLoad(std::ostream& out, const std::string& title,
               const std::map<pid_t, ThreadCounters>& before,
               const std::map<pid_t, ThreadCounters>& after, double seconds,
               const std::set<pid_t>& notCounted = {});

}  // namespace bench
