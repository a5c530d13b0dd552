// Received video from the frame sink to a page in a real web view under Xvfb (started for itself, with
// a session bus, when it has no display): camera-sized messages (40 kB at 30 fps from four senders)
// and screen-sized ones (200 kB at 30 fps with a 2 MB key frame every 2 s), 6 s each, paced as a
// session's video thread delivers them. The page reports delivery latency (median, p95), messages lost
// or reordered; this side counts the frames refused at the channel's bound and the CPU of the process
// and its web processes per MB. The same bytes fetched as one plain ipc reply each, in the same run,
// are the baseline; the ratios are printed.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support/page_shell.h"
#include "bench/support/process_cpu.h"
#include "client/video/reassemble/reassembler.h"
#include "desktop/commands/commands.h"
#include "desktop/shell/arguments.h"
#include "desktop/shell/shell.h"
#include "desktop/video/video_channel.h"
#include "desktop/video/window_commands.h"
#include "desktop/video/windows.h"
#include "proto/json.h"
#include "runtime/thread.h"

using namespace dovrin;
using namespace dovrin::desktop;
using namespace std::chrono_literals;

namespace {

// One load: `senders` users each sending `fps` frames a second of `size` bytes (every `key_every`th of
// `key_size`), for `seconds`.
struct Load {
  std::string name;
  proto::control::Stream stream;
  std::uint32_t senders;
  std::size_t size;
  std::size_t key_size;
  std::uint32_t key_every;
  double seconds;
  static constexpr int kFps = 30;

  std::size_t size_of(std::uint32_t n) const { return key_every && n % key_every == 0 ? key_size : size; }
};

// What the page reported for one phase.
struct Report {
  std::uint64_t count = 0;
  double bytes = 0;
  std::uint64_t lost = 0;
  std::uint64_t reordered = 0;
  double median = 0;
  double p95 = 0;
};

struct Bench {
  shell::Shell& shell;
  session::FrameSink sink;
  commands::CommandSet commands;
  std::mutex mutex;
  std::condition_variable reported;
  std::optional<Report> report;

  void operator()(shell::Call call, shell::Responder reply) {
    if (!call.command.starts_with("bench_")) return commands(std::move(call), std::move(reply));
    auto args = shell::Arguments::of(call);
    if (!args) return reply.fail(args.error());
    if (call.command == "bench_start") {
      rt::spawn_named("video", [this] { run(); }).detach();
      return reply.json("null");
    }
    if (call.command == "bench_blob") {
      auto size = args->get<std::uint32_t>("size");
      if (!size) return reply.fail(size.error());
      return reply.json(std::string(*size, '\7'));
    }
    if (call.command == "bench_report") {
      Report r;
      r.count = args->get<std::uint64_t>("count").value_or(0);
      r.bytes = args->get<double>("bytes").value_or(0);
      r.lost = args->get<std::uint64_t>("lost").value_or(0);
      r.reordered = args->get<std::uint64_t>("reordered").value_or(0);
      r.median = args->get<double>("median").value_or(0);
      r.p95 = args->get<double>("p95").value_or(0);
      {
        std::lock_guard lock(mutex);
        report = r;
      }
      reported.notify_all();
      return reply.json("null");
    }
    reply.fail(shell::unknown_command(call.command));
  }

  Report wait_report() {
    std::unique_lock lock(mutex);
    reported.wait(lock, [&] { return report.has_value(); });
    return *std::exchange(report, std::nullopt);
  }

  // Sends the load through the sink as the video thread would; answers the frames sent and refused.
  std::pair<std::uint64_t, std::uint64_t> send(const Load& load) {
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(1s) / Load::kFps;
    const auto frames = static_cast<std::uint32_t>(load.seconds * Load::kFps);
    auto next = std::chrono::steady_clock::now();
    std::uint64_t sent = 0, refused = 0;
    for (std::uint32_t n = 0; n < frames; ++n) {
      for (std::uint32_t user = 1; user <= load.senders; ++user) {
        dovrin::video::reassemble::Frame frame;
        frame.data.assign(load.size_of(n), 0x5A);
        frame.key = load.size_of(n) == load.key_size;
        frame.ts = n * 3000;
        const auto at =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        for (int i = 0; i < 8; ++i)
          frame.data[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(at) >> (56 - 8 * i));
        for (int i = 0; i < 4; ++i) frame.data[8 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
        if ((*sink)(user, load.stream, std::move(frame)))
          ++sent;
        else
          ++refused;
      }
      next += interval;
      std::this_thread::sleep_until(next);
    }
    return {sent, refused};
  }

  void print(const std::string& name, const Report& r, double cpu, std::uint64_t refused) {
    const double mb = r.bytes / 1e6;
    std::printf(
        "%-30s median %7.2f ms  p95 %7.2f ms  %6llu msgs  lost %llu  reordered %llu  refused %llu  %6.1f MB  "
        "%.3f s CPU/MB\n",
        name.c_str(), r.median, r.p95, static_cast<unsigned long long>(r.count),
        static_cast<unsigned long long>(r.lost), static_cast<unsigned long long>(r.reordered),
        static_cast<unsigned long long>(refused), mb, mb > 0 ? cpu / mb : 0.0);
    std::fflush(stdout);
  }

  void run() {
    std::this_thread::sleep_for(2s);  // the web process settles after loading
    const Load loads[] = {
        {"camera 4 x 40 kB x 30 fps", proto::control::Stream::Camera, 4, 40 * 1000, 40 * 1000, 0, 6},
        {"screen 200 kB (2 MB keys) 30 fps", proto::control::Stream::Screen, 1, 200 * 1000, 2 * 1000 * 1000, 60, 6},
    };
    for (const Load& load : loads) {
      const double cpu0 = bench::tree_cpu_seconds();
      const auto [sent, refused] = send(load);
      (void)shell.emit("benchPhase", fmt::format(R"({{"name":"{}","sent":{}}})", load.name, sent));
      const Report frames = wait_report();
      const double frames_cpu = bench::tree_cpu_seconds() - cpu0;

      // The same sizes, each fetched as one plain ipc reply.
      std::string sizes = "[";
      const auto count = static_cast<std::uint32_t>(load.seconds * Load::kFps);
      for (std::uint32_t n = 0; n < count; ++n)
        for (std::uint32_t user = 1; user <= load.senders; ++user)
          sizes += fmt::format("{}{}", sizes.size() > 1 ? "," : "", load.size_of(n) + 12);
      sizes += "]";
      const double cpu1 = bench::tree_cpu_seconds();
      (void)shell.emit("benchFetch", fmt::format(R"({{"name":"{}","sizes":{}}})", load.name, sizes));
      const Report fetched = wait_report();
      const double fetched_cpu = bench::tree_cpu_seconds() - cpu1;

      print(load.name + ", channel", frames, frames_cpu, refused);
      print(load.name + ", ipc reply", fetched, fetched_cpu, 0);
      const double per_mb_frames = frames_cpu / (frames.bytes / 1e6);
      const double per_mb_fetched = fetched_cpu / (fetched.bytes / 1e6);
      std::printf("%-30s CPU/MB channel / reply %.2f, median latency channel / reply %.2f\n", load.name.c_str(),
                  per_mb_fetched > 0 ? per_mb_frames / per_mb_fetched : 0.0,
                  fetched.median > 0 ? frames.median / fetched.median : 0.0);
      std::fflush(stdout);
    }
    shell.quit(0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = bench::rerun_under_display(argc, argv)) return *status;
  shell::Shell shell(bench::page_options("org.dovrin.videobench", DOVRIN_VIDEOBENCH_PAGE_DIR, "frames.html",
                                         {"frames.html", "frames.js"}));
  desktop::video::VideoChannel frames;
  desktop::video::Windows windows(shell, frames);
  commands::Hooks hooks;
  desktop::video::add_window_commands(hooks, shell, frames, windows);
  Bench bench{shell, frames.sink(), commands::CommandSet(std::move(hooks)), {}, {}, {}};
  shell.set_command_handler(std::ref(bench));
  const int status = shell.run(nullptr, nullptr);
  windows.close_and_wait();
  return status;
}
