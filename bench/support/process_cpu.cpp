/*
 * Adds up processor time from the stat files under /proc. The tree sum first reads the listed
 * processes into a map and then settles who belongs to the tree from the stored parent pids alone,
 * so a process that has ended and been reaped no longer counts.
 */
#include "bench/support/process_cpu.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace dovrin::bench {
namespace {

// utime + stime of one process, in clock ticks; its parent's pid.
struct ProcTimes {
  long ticks = 0;
  int ppid = 0;
};

std::optional<ProcTimes> proc_times(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or ')', so only the last ')'
  // ends it; the state letter follows two characters on.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  ProcTimes t;
  long skip = 0, utime = 0, stime = 0;
  fields >> state >> t.ppid;
  for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp .. cmajflt
  fields >> utime >> stime;
  t.ticks = utime + stime;
  return t;
}

}  // namespace

double tree_cpu_seconds() {
  std::map<int, ProcTimes> all;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) {
      const int pid = std::atoi(e->d_name);
      if (pid > 0)
        if (auto t = proc_times(pid)) all[pid] = *t;
    }
    closedir(dir);
  }
  const int self = getpid();
  long total = 0;
  for (const auto& [pid, t] : all) {
    // Climbs from parent to parent and counts the process once if this one is on the way; a parent
    // missing from the map ends the climb.
    for (int p = pid; p > 1;) {
      if (p == self) {
        total += t.ticks;
        break;
      }
      auto it = all.find(p);
      if (it == all.end()) break;
      p = it->second.ppid;
    }
  }
  return static_cast<double>(total) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double self_cpu_seconds() {
  const auto t = proc_times(getpid());
  return t ? static_cast<double>(t->ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) : 0.0;
}

}  // namespace dovrin::bench
