#pragma once
// CPU time of a process tree, for benchmarks that run helper processes (web processes, servers).

namespace dovrin::bench {

// The user and system CPU time of this process and every process below it, in seconds.
double tree_cpu_seconds();

// The user and system CPU time of this process alone, in seconds.
double self_cpu_seconds();

}  // namespace dovrin::bench
