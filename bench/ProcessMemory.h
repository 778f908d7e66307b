#pragma once

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

// A figure of this process's status in MB ("VmRSS", "VmHWM"); 0 when there is none.
inline double StatusMb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024;
  return 0;
}

// Runs `step` in every iteration and adds how far the process's memory rose above what it held
// before: at the peak, and what it still holds after.
template <class Step>
void WithMemory(benchmark::State& state, Step step) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const double before = StatusMb("VmRSS");
  for (auto _ : state) step();
  state.counters["peak_added_MB"] = StatusMb("VmHWM") - before;
  state.counters["held_after_MB"] = StatusMb("VmRSS") - before;
}
