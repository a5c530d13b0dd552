// What waking up costs on this machine: for each period given, one thread that does nothing but sleep
// for that period, all running at once for the same seconds. Prints each thread's CPU as a share of one
// core and per wakeup: the least a thread woken that often pays here before doing any work.
// Usage: wakeup_cost SECONDS PERIOD_MS...

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Sleeper {
  int period_ms = 0;
  long wakeups = 0;
  double cpu = 0.0;

  // Sleeps `wakeups` times for the period, on a fixed schedule, and notes the CPU this took.
  void run() {
    const double start = thread_cpu_seconds();
    auto next = std::chrono::steady_clock::now();
    for (long n = 0; n < wakeups; ++n) {
      next += std::chrono::milliseconds(period_ms);
      std::this_thread::sleep_until(next);
    }
    cpu = thread_cpu_seconds() - start;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wakeup_cost SECONDS PERIOD_MS...\n");
    return 2;
  }
  const int seconds = std::atoi(argv[1]);
  if (seconds <= 0) {
    std::fprintf(stderr, "wakeup_cost: SECONDS must be a positive number\n");
    return 2;
  }
  std::vector<Sleeper> sleepers;
  for (int i = 2; i < argc; ++i) {
    const int period_ms = std::atoi(argv[i]);
    if (period_ms <= 0) {
      std::fprintf(stderr, "wakeup_cost: PERIOD_MS must be a positive number\n");
      return 2;
    }
    sleepers.push_back({period_ms, seconds * 1000L / period_ms, 0.0});
  }
  std::vector<std::jthread> threads;
  for (auto& s : sleepers) threads.emplace_back([&s] { s.run(); });
  threads.clear();
  for (const auto& s : sleepers) {
    std::printf("a thread waking every %d ms: %.2f %% of a core (%.1f us CPU per wakeup)\n", s.period_ms,
                100.0 * s.cpu / seconds, 1e6 * s.cpu / static_cast<double>(s.wakeups));
  }
  return 0;
}
