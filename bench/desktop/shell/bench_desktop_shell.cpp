// The window shell measured in a real web view under Xvfb (it starts Xvfb and a session bus for itself
// when it has no display): channel messages (as bytes through the shell's module in the page's process,
// or with --channel-scripts as Base64 script calls) against binary command replies at 40 kB, 200 kB,
// 1 MB and 2 MB (with --bursts only the bursts of channel messages); a 100 kB View from ring to page against a `latest` answered null; the CPU time
// of the process and its web processes over 10 s of the application's page standing still.
// With --levels pull|bells|carried|idle only the audio meters' traffic of a call: the "levels" slot rung
// 30 times a second for 10 s, the page pulling each bare ring with `latest` (pull), or only hearing the
// bare bells (bells), or taking the levels from rings that carry them as the application's bell does
// (carried), or no rings at all (idle, the floor), and the CPU time per ring of this process and of its
// web processes.
// With --paint none|one|backdrop|arc|apart|alternate only the page's painting of level meters: small
// canvases (or an SVG arc) redrawn 30 times a second by the page itself, and the CPU time per pass of
// this process (the UI side that draws each painted box into the window) and of its web processes.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support/page_shell.h"
#include "bench/support/process_cpu.h"
#include "desktop/doorbell/doorbell.h"
#include "desktop/shell/arguments.h"
#include "desktop/shell/shell.h"
#include "runtime/thread.h"

using namespace dovrin;
using namespace dovrin::desktop;

namespace {

struct Bench {
  shell::Shell& shell;
  doorbell::Doorbell bell;
  std::shared_ptr<shell::Channel> channel;
  bool bursts_only = false;
  std::string levels;  // "pull", "bells" or empty
  std::string paint;   // a scene of bench.js's paintScene, or empty
  double paint_self = 0, paint_web = 0, paint_seconds = 0;
  std::atomic<std::uint64_t> deliveries{0};
  doorbell::Slot bare_levels{"levels"};  // a bell without its snapshot, pulled with `latest`

  void operator()(shell::Call call, shell::Responder reply) {
    auto args = shell::Arguments::of(call);
    if (!args) return reply.fail(args.error());
    const auto size = args->get<std::uint32_t>("size");
    if (call.command == "bench_result") {
      std::printf("%-36s median %8.2f ms  p95 %8.2f ms  (%u)\n", args->get<std::string>("name").value_or("?").c_str(),
                  args->get<double>("median").value_or(0), args->get<double>("p95").value_or(0),
                  args->get<std::uint32_t>("count").value_or(0));
      std::fflush(stdout);
      return reply.json("null");
    }
    if (call.command == "latest") {
      auto kind = args->get<std::string>("kind");
      auto seen = args->get<std::uint64_t>("seen");
      if (!kind || !seen) return reply.fail("latest needs kind and seen");
      std::string text = *kind == "levels" ? bare_levels.reply(*seen) : doorbell::latest(*kind, *seen, bell);
      if (text != "null") ++deliveries;
      return reply.json(std::move(text));
    }
    if (call.command == "bench_mode")
      return reply.json(fmt::format(R"({{"burstsOnly":{},"levels":"{}","paint":"{}"}})", bursts_only, levels, paint));
    if (call.command == "bench_paint") {
      measure_paint();
      return reply.json("null");
    }
    if (call.command == "bench_paint_passes") {
      const auto passes = args->get<std::uint32_t>("count").value_or(0);
      const double n = passes ? passes : 1;
      std::printf(
          "paint %-9s %u passes in %.1f s; per pass: this process %6.1f us, web processes %6.1f us "
          "(%.1f%% / %.1f%% of one core)\n",
          paint.c_str(), passes, paint_seconds, 1e6 * paint_self / n, 1e6 * paint_web / n,
          100.0 * paint_self / paint_seconds, 100.0 * paint_web / paint_seconds);
      std::fflush(stdout);
      shell.quit(0);
      return reply.json("null");
    }
    if (call.command == "bench_levels") {
      measure_levels();
      return reply.json("null");
    }
    if (call.command == "bench_done") {
      if (bursts_only) {
        shell.quit(0);
        return reply.json("null");
      }
      measure_idle();
      return reply.json("null");
    }
    if (call.command == "bench_channel") {
      const proto::json::Value* on_frame = args->raw("onFrame");
      const proto::json::Value* id = on_frame ? on_frame->find("__channel") : nullptr;
      if (!id) return reply.fail("no channel");
      auto ch = shell.channel(call.window, static_cast<std::uint32_t>(id->as_unsigned()));
      if (!ch) return reply.fail(ch.error());
      channel = *ch;
      return reply.json("null");
    }
    if (!size) return reply.fail(size.error());
    if (call.command == "bench_send" || call.command == "bench_burst") {
      const std::uint32_t count = call.command == "bench_burst" ? args->get<std::uint32_t>("count").value_or(1) : 1;
      rt::spawn_named("bench-send", [ch = channel, n = *size, count] {
        std::vector<std::uint8_t> bytes(n, 7);
        for (std::uint32_t i = 0; i < count; ++i)
          while (!ch->send(bytes)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }).detach();
      return reply.json("null");
    }
    if (call.command == "bench_blob") {
      std::string body(4 + *size, '\7');
      for (int i = 0; i < 4; ++i) body[i] = static_cast<char>((*size >> (8 * i)) & 255);
      return reply.json(std::move(body));
    }
    if (call.command == "bench_ring") {
      rt::spawn_named("bench-ring", [this, n = *size] {
        doorbell::ring_text(shell, bell.state, "{\"filler\":\"" + std::string(n, 'x') + "\"}");
      }).join();
      return reply.json("null");
    }
    reply.fail(shell::unknown_command(call.command));
  }

  // Rings the "levels" slot 30 times a second, with a record that differs each time as a talker's does;
  // 2 s to settle, then 10 s measured.
  void measure_levels() {
    rt::spawn_named("bench-levels", [this] {
      constexpr auto kPeriod = std::chrono::microseconds(33'333);
      constexpr int kSettle = 60, kMeasured = 300;
      auto next = std::chrono::steady_clock::now();
      double self0 = 0, tree0 = 0;
      std::uint64_t delivered0 = 0;
      for (int n = 0; n < kSettle + kMeasured; ++n) {
        if (n == kSettle) {
          self0 = bench::self_cpu_seconds();
          tree0 = bench::tree_cpu_seconds();
          delivered0 = deliveries.load();
        }
        const int db = -60 + 3 * (n % 12);
        if (levels != "idle")
          doorbell::ring_text(shell, levels == "carried" ? bell.levels : bare_levels,
                              fmt::format(R"({{"preDb":{},"postDb":{},"postFrameDb":{},"transmitting":true,)"
                                          R"("speakers":[[2,{}],[3,-100]]}})",
                                          db, db - 3, db - 6, db + 3));
        next += kPeriod;
        std::this_thread::sleep_until(next);
      }
      const double self = bench::self_cpu_seconds() - self0;
      const double web = bench::tree_cpu_seconds() - tree0 - self;
      const double seconds = kMeasured * std::chrono::duration<double>(kPeriod).count();
      std::printf(
          "levels at 30 Hz, %-5s %d rings, %llu pulled; per ring: this process %6.1f us, web processes "
          "%6.1f us (%.1f%% / %.1f%% of one core)\n",
          levels.c_str(), kMeasured, static_cast<unsigned long long>(deliveries.load() - delivered0),
          1e6 * self / kMeasured, 1e6 * web / kMeasured, 100.0 * self / seconds, 100.0 * web / seconds);
      std::fflush(stdout);
      shell.quit(0);
    }).detach();
  }

  // The page paints by itself: 2 s to settle, then 10 s measured; the page then reports its passes.
  void measure_paint() {
    rt::spawn_named("bench-paint", [this] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      (void)shell.evaluate("main", "window.__benchPaintMark()");
      const double self0 = bench::self_cpu_seconds(), tree0 = bench::tree_cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(10));
      paint_self = bench::self_cpu_seconds() - self0;
      paint_web = bench::tree_cpu_seconds() - tree0 - paint_self;
      paint_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      // The figures are written before the page is asked, so its answer reads them complete.
      (void)shell.evaluate("main", "window.__benchPaintReport()");
    }).detach();
  }

  // The application's page, left alone: CPU of the whole process tree over 10 s.
  void measure_idle() {
    (void)shell.evaluate("main", "location.href = 'app://localhost/index.html';");
    rt::spawn_named("bench-idle", [this] {
      std::this_thread::sleep_for(std::chrono::seconds(4));
      const double before = bench::tree_cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(10));
      const double after = bench::tree_cpu_seconds();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double cpu = after - before;
      std::printf("%-36s %.2f s CPU in %.1f s (%.1f%% of one core)\n", "idle page, process and web processes", cpu,
                  seconds, 100.0 * cpu / seconds);
      std::fflush(stdout);
      shell.quit(0);
    }).detach();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = bench::rerun_under_display(argc, argv)) return *status;
  auto options = bench::page_options("org.dovrin.shellbench", DOVRIN_SHELLBENCH_PAGE_DIR, "bench.html",
                                     {"bench.html", "bench.js"});
  // --channel-scripts: channel messages as scripts with Base64 text, to set against the bytes way;
  // --bursts: the bursts of channel messages alone.
  bool bursts_only = false;
  std::string levels, paint;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--channel-scripts") options.page_extension = false;
    if (std::string_view(argv[i]) == "--bursts") bursts_only = true;
    if (std::string_view(argv[i]) == "--levels" && i + 1 < argc) levels = argv[++i];
    if (std::string_view(argv[i]) == "--paint" && i + 1 < argc) paint = argv[++i];
  }
  shell::Shell shell(std::move(options));
  Bench bench{shell, {}, {}, bursts_only, levels, paint};
  shell.set_command_handler(std::ref(bench));
  return shell.run(nullptr, nullptr);
}
