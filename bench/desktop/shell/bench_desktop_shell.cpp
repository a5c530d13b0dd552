// The window shell measured in a real web view under Xvfb (it starts Xvfb and a session bus for itself
// when it has no display): channel messages (as bytes through the shell's module in the page's process,
// or with --channel-scripts as Base64 script calls) against binary command replies at 40 kB, 200 kB,
// 1 MB and 2 MB (with --bursts only the bursts of channel messages); a 100 kB View from ring to page against a `latest` answered null; the CPU time
// of the process and its web processes over 10 s of the application's page standing still.

#include <unistd.h>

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
      return reply.json(doorbell::latest(*kind, *seen, bell));
    }
    if (call.command == "bench_mode")
      return reply.json(bursts_only ? R"({"burstsOnly":true})" : R"({"burstsOnly":false})");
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
  if (const int status = bench::under_display(argc, argv)) return status;
  auto options = bench::page_options("org.dovrin.shellbench", DOVRIN_SHELLBENCH_PAGE_DIR, "bench.html",
                                     {"bench.html", "bench.js"});
  // --channel-scripts: channel messages as scripts with Base64 text, to set against the bytes way;
  // --bursts: the bursts of channel messages alone.
  bool bursts_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--channel-scripts") options.page_extension = false;
    if (std::string_view(argv[i]) == "--bursts") bursts_only = true;
  }
  shell::Shell shell(std::move(options));
  Bench bench{shell, {}, {}, bursts_only};
  shell.set_command_handler(std::ref(bench));
  return shell.run(nullptr, nullptr);
}
