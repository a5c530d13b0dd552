// Screen capture through the screen-cast portal (a scripted portal on a private bus, PipeWire with
// WirePlumber, a GStreamer source as the granted 1920×1200 screen, captured at 1728×1080):
//   - conversion per picture: 32-bit pixels from PipeWire to I420 at the capture size (scaled from
//     1920×1200, and unscaled at 1920×1080), without the stack;
//   - capture + conversion per picture: this process's CPU per delivered picture of a moving source,
//     and the CPU of the whole stack (PipeWire, WirePlumber, the source, the portal) beside it;
//   - % of a core for a 30 fps share of the moving source (capture, conversion, encoding).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "bench/support/process_cpu.h"
#include "client/video/capture/capture.h"
#include "client/video/capture/picker.h"
#include "client/video/capture/portal/pixels.h"
#include "client/video/capture/portal/portal_system.h"
#include "client/video/share/screen_share.h"
#include "tests/support/screencast_stack.h"

using namespace dovrin;
using namespace dovrin::video;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double own_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void bm_conversion(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31 / 7);
  const auto size = capture::capture_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  std::vector<std::uint8_t> scratch;
  for (auto _ : state) {
    auto frame = capture::portal::to_frame(pixels.data(), width * 4, width, height, capture::portal::ByteOrder::Bgrx,
                                           size, scratch);
    benchmark::DoNotOptimize(frame->i420.data());
  }
  state.counters["out_width"] = size.width;
}

// A moving 1920×1200 source granted through the portal.
struct Granted {
  std::unique_ptr<testing::ScreenCastStack> stack;
  std::shared_ptr<capture::System> system;
  capture::Target target;
};

std::optional<Granted> granted(benchmark::State& state) {
  if (auto lacking = testing::ScreenCastStack::missing()) {
    state.SkipWithError(lacking->c_str());
    return std::nullopt;
  }
  testing::ScreenCastStack::Options options;
  options.width = 1920;
  options.height = 1200;
  options.pattern = "ball";
  auto stack = testing::ScreenCastStack::start(options);
  if (!stack) {
    state.SkipWithError(stack.error().c_str());
    return std::nullopt;
  }
  auto system = capture::portal::portal_system({(*stack)->bus_address()});
  std::promise<capture::PickAnswer> answer;
  auto answered = answer.get_future();
  capture::pick(*system, [&answer](capture::PickAnswer a) { answer.set_value(std::move(a)); });
  if (answered.wait_for(10s) != std::future_status::ready) {
    state.SkipWithError("the portal's picker did not answer");
    return std::nullopt;
  }
  auto picked = answered.get();
  auto* target = std::get_if<capture::Target>(&picked);
  if (target == nullptr) {
    state.SkipWithError("nothing was granted");
    return std::nullopt;
  }
  return Granted{std::move(*stack), std::move(system), std::move(*target)};
}

void bm_capture_per_frame(benchmark::State& state) {
  auto g = granted(state);
  if (!g) return;
  for (auto _ : state) {
    std::atomic<int> frames{0};
    auto capture = capture::Capture::start(g->target, 60, [&](auto, MediaTime) { ++frames; });
    if (!capture) return state.SkipWithError(capture.error().message().c_str());
    std::this_thread::sleep_for(500ms);
    const int first = frames.load();
    const double own0 = own_cpu_seconds(), tree0 = bench::tree_cpu_seconds();
    std::this_thread::sleep_for(3s);
    const int n = std::max(frames.load() - first, 1);
    state.counters["pictures_per_s"] = n / 3.0;
    state.counters["client_cpu_ms_per_picture"] = (own_cpu_seconds() - own0) * 1000 / n;
    state.counters["stack_and_client_cpu_ms_per_picture"] = (bench::tree_cpu_seconds() - tree0) * 1000 / n;
  }
}

void bm_share_30fps_core(benchmark::State& state) {
  auto g = granted(state);
  if (!g) return;
  for (auto _ : state) {
    std::atomic<int> sent{0};
    auto share = ScreenShare::start(g->target, 30, [&](OutFrame) {
      ++sent;
      return true;
    });
    if (!share) return state.SkipWithError(share.error().message().c_str());
    std::this_thread::sleep_for(500ms);
    const int first = sent.load();
    const double own0 = own_cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(5s);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["core_percent"] = (own_cpu_seconds() - own0) / wall * 100;
    state.counters["frames_per_s"] = (sent.load() - first) / wall;
  }
}

}  // namespace

BENCHMARK(bm_conversion)->Args({1920, 1200})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(bm_capture_per_frame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_share_30fps_core)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
