// The voice test's processing against the bare suppressors, and the core's idle tick.
//
// Processing: a 10 s recording through off, light and strong:100, one mode per call, next to the same
// audio through a freshly built suppressor's hops with nothing else around them (the build timed in
// both, same padding, same frame count), in the same run. CPU time of this thread, the best of as many
// rounds as half a second of bare hops takes (at least 5, at most 1000), so that a loaded machine counts
// less. The processing keeps its clip buffers from call to call as the voice test does from one test to
// the next. Each round times the bare hops, then the processing twice: the second
// call finds its output memory as warm in the cache as the bare side finds its own, which it fills just
// before its clock starts; the first call follows the bare run, whose 5.7 MB push the clip out of the
// cache. The very first call, on fresh pages, is shown apart. Then Google Benchmark cases for
// `Core::tick` with nothing pending.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "appcore/core/core.h"
#include "appcore/voice_test/process.h"
#include "client/audio/devices/fake_backend.h"

namespace {

using namespace dovrin;
using audio::NsMode;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::vector<float> recording() {
  std::vector<float> v(appcore::voice_test::kRecordSamples);
  std::uint32_t seed = 3;
  for (std::size_t i = 0; i < v.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.05f;
    v[i] = 0.25f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / 48000.0f) + noise;
  }
  return v;
}

// The suppressor alone: its build, then every frame's two hops over the zero-padded recording (padded
// before the clock starts).
double bare_ms(const std::vector<float>& samples, NsMode mode) {
  std::size_t frames = 0;
  {
    auto probe = audio::ns::build(mode);
    if (!probe) return NAN;
    frames = appcore::voice_test::frame_count(samples.size(), (*probe)->delay_samples());
  }
  std::vector<float> padded(frames * audio::kNsFrame, 0.0f);
  std::copy(samples.begin(), samples.end(), padded.begin());
  std::vector<float> out(padded.size());
  const double start = thread_cpu_ms();
  auto built = audio::ns::build(mode);
  for (std::size_t h = 0; h < padded.size() / audio::kNsHop; ++h) {
    (*built)->process_hop(std::span<const float, audio::kNsHop>(padded.data() + h * audio::kNsHop, audio::kNsHop),
                          std::span<float, audio::kNsHop>(out.data() + h * audio::kNsHop, audio::kNsHop));
  }
  benchmark::DoNotOptimize(out.data());
  return thread_cpu_ms() - start;
}

double processed_ms(const std::vector<float>& samples, NsMode mode, appcore::voice_test::ClipPool& pool) {
  float last = 0;
  const double start = thread_cpu_ms();
  auto clips = appcore::voice_test::process_all_with_progress(
      samples, {mode}, [&](float p) { last = p; }, audio::ns::build, &pool);
  const double ms = thread_cpu_ms() - start;
  benchmark::DoNotOptimize(last);
  return clips ? ms : NAN;
}

// Rounds enough for about half a second of bare hops, 5 to 1000: the cheap modes take a fraction of a
// millisecond, where one interrupt or one migration costs as much as the whole measurement, and the best
// of a few rounds is not yet a floor.
int rounds_for(double bare_ms) {
  constexpr double kBudgetMs = 500.0;
  if (!(bare_ms > 0.0)) return 5;
  return static_cast<int>(std::clamp(std::ceil(kBudgetMs / bare_ms), 5.0, 1000.0));
}

void print_processing() {
  const auto samples = recording();
  std::printf("\nvoice-test processing of a 10 s recording (thread CPU time, best of the rounds):\n");
  std::printf("  %-12s %7s %12s %12s %7s %12s %7s %12s\n", "mode", "rounds", "bare hops", "processing", "ratio",
              "after bare", "ratio", "first call");
  for (NsMode mode : audio::ns::available_modes()) {
    appcore::voice_test::ClipPool pool(1);
    const double first = processed_ms(samples, mode, pool);
    const int rounds = rounds_for(bare_ms(samples, mode));
    double bare = INFINITY, after_bare = INFINITY, processed = INFINITY;
    for (int run = 0; run < rounds; ++run) {
      bare = std::min(bare, bare_ms(samples, mode));
      after_bare = std::min(after_bare, processed_ms(samples, mode, pool));
      processed = std::min(processed, processed_ms(samples, mode, pool));
    }
    std::printf("  %-12s %7d %9.3f ms %9.3f ms %7.3f %9.3f ms %7.3f %9.3f ms\n", mode.text().c_str(), rounds, bare,
                processed, processed / bare, after_bare, after_bare / bare, first);
  }
  std::printf("\n");
  std::fflush(stdout);
}

void BM_CoreTickIdle(benchmark::State& state) {
  auto layer = std::make_shared<audio::FakeDeviceLayer>();
  layer->add({"Mic", "mic", audio::StreamConfig{48000, 1}, std::nullopt, {}, {}});
  appcore::CoreSetup setup;
  setup.backend.audio.layer = layer;
  appcore::Core core(session::WakeFn{}, std::nullopt, std::move(setup));
  // Let the first device listing arrive, so that the measured ticks have nothing pending.
  for (int i = 0; i < 200 && core.state.inputs.empty(); ++i) {
    core.tick(std::chrono::steady_clock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  rt::Instant now = std::chrono::steady_clock::now();
  for (auto _ : state) {
    now += std::chrono::milliseconds(33);
    core.tick(now);
  }
  core.shutdown(false);
}
BENCHMARK(BM_CoreTickIdle)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  print_processing();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
