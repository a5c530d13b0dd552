// The cost of the encoder thread per 20 ms frame against bare libopus encoding of the same frames.
//
// Three measurements over the same 60 s of voice-like audio, each the best of several runs, in CPU
// time: the bare Opus encode with the voice settings; the thread's per-frame work
// (`encode::Processor`: passthrough suppression, level, gate, Opus, datagram hand-off); and the whole
// "encode" thread fed through its rings (ring copies, parking and waking included), measured as the
// process's CPU time minus the feeding thread's. The ratios to bare libopus are printed last.

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "client/audio/voice/encoder.h"

namespace dovrin::audio {
namespace {

constexpr std::size_t N = codec::kFrameSamples;
constexpr std::size_t kFrames = 3000;  // 60 s
constexpr int kRuns = 7;

using Frame = std::array<float, N>;

// Voice-like audio: harmonics of a gliding pitch under a syllable-rate envelope, with a little noise.
std::vector<Frame> make_frames() {
  std::vector<Frame> frames(kFrames);
  std::uint32_t noise = 12345;
  for (std::size_t k = 0; k < kFrames; ++k) {
    for (std::size_t i = 0; i < N; ++i) {
      const double t = static_cast<double>(k * N + i) / 48000.0;
      const double pitch = 130.0 + 40.0 * std::sin(2 * std::numbers::pi * 0.7 * t);
      const double env = std::max(0.0, std::sin(2 * std::numbers::pi * 2.5 * t));
      double v = 0;
      for (int h = 1; h <= 8; ++h) v += std::sin(2 * std::numbers::pi * pitch * h * t) / h;
      noise = noise * 1664525u + 1013904223u;
      const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.01;
      frames[k][i] = static_cast<float>(0.15 * env * v + n);
    }
  }
  return frames;
}

double cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A sink that only counts, like a socket whose send costs nothing.
class CountingSink final : public encode::DatagramSink {
 public:
  std::expected<void, std::string> send(std::uint8_t, std::uint16_t, std::uint32_t,
                                        std::span<const std::uint8_t> payload) override {
    bytes += payload.size();
    return {};
  }
  std::expected<bool, std::string> keepalive_if_due(rt::Instant) override { return false; }
  std::atomic<std::uint64_t> bytes{0};
};

// Nanoseconds per frame of bare libopus encoding (one run).
double bare_opus(const std::vector<Frame>& frames) {
  double best = 1e30;
  {
    auto enc = codec::new_encoder();
    std::array<std::uint8_t, codec::kMaxPacket> packet{};
    const double start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (const auto& f : frames) {
      const auto n = codec::encode(*enc, f, packet);
      benchmark::DoNotOptimize(n);
    }
    best = std::min(best, cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start);
  }
  return best * 1e9 / static_cast<double>(frames.size());
}

// Nanoseconds per frame of the thread's per-frame work, run on this thread (one run).
double processor(const std::vector<Frame>& frames) {
  double best = 1e30;
  {
    auto shared = std::make_shared<encode::Shared>();
    encode::Processor p(std::move(*codec::new_encoder()), std::make_shared<CountingSink>(),
                        std::make_shared<InputLevels>(), shared, rt::system_clock());
    p.activate(NsMode::off(), std::make_unique<Passthrough>());
    std::uint64_t no = 0;
    const double start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    for (const auto& f : frames) p.process(f, encode::Meta{encode::FrameMode::Send, -45.0f, no++}, nullptr);
    best = std::min(best, cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - start);
  }
  return best * 1e9 / static_cast<double>(frames.size());
}

// Nanoseconds per frame of the whole "encode" thread: the process's CPU time minus this thread's (one run).
double whole_thread(const std::vector<Frame>& frames) {
  double best = 1e30;
  {
    auto t = EncodeThread::spawn(NsMode::off(), std::make_shared<CountingSink>(), std::make_shared<InputLevels>());
    // Let the start-up (first activation, first park) pass before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double proc0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double self0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    std::size_t pushed = 0;
    while (pushed < frames.size()) {
      // Fill the rings (ten frames), then sleep until the thread has taken them.
      while (pushed < frames.size() && t->push_frame(frames[pushed], encode::FrameMode::Send, -45.0f)) ++pushed;
      while (t->shared().frames.load(std::memory_order_relaxed) + 2 < pushed) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
    while (t->shared().frames.load(std::memory_order_relaxed) < pushed)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double self = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - self0;
    const double proc = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - proc0;
    // Each batch ends with one refused push (the rings were full); refused frames are not encoded.
    best = std::min(best, (proc - self) * 1e9 / static_cast<double>(t->shared().frames.load()));
  }
  return best;
}

// Google Benchmark views of the same work, for per-frame timings with the usual statistics.
void BM_BareOpus(benchmark::State& state) {
  static const auto frames = make_frames();
  auto enc = codec::new_encoder();
  std::array<std::uint8_t, codec::kMaxPacket> packet{};
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& f = frames[k++ % frames.size()];
    benchmark::DoNotOptimize(codec::encode(*enc, f, packet));
  }
}
BENCHMARK(BM_BareOpus);

void BM_Processor(benchmark::State& state) {
  static const auto frames = make_frames();
  encode::Processor p(std::move(*codec::new_encoder()), std::make_shared<CountingSink>(),
                      std::make_shared<InputLevels>(), std::make_shared<encode::Shared>(), rt::system_clock());
  p.activate(NsMode::off(), std::make_unique<Passthrough>());
  std::uint64_t no = 0;
  for (auto _ : state) {
    const auto& f = frames[no % frames.size()];
    benchmark::DoNotOptimize(p.process(f, encode::Meta{encode::FrameMode::Send, -45.0f, no}, nullptr));
    ++no;
  }
}
BENCHMARK(BM_Processor);

}  // namespace
}  // namespace dovrin::audio

int main(int argc, char** argv) {
  using namespace dovrin::audio;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const auto frames = make_frames();
  // The three measurements take turns, so that a busy machine disturbs them alike; the best run counts.
  double bare = 1e30, proc = 1e30, thread = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    bare = std::min(bare, bare_opus(frames));
    proc = std::min(proc, processor(frames));
    thread = std::min(thread, whole_thread(frames));
  }
  std::printf("\nencoder cost per 20 ms frame (CPU time, best of %d runs over %zu frames):\n", kRuns, kFrames);
  std::printf("  bare libopus encode      %8.1f us\n", bare / 1e3);
  std::printf("  encoder per-frame work   %8.1f us   ratio %.3f (overhead %+.1f %%)\n", proc / 1e3, proc / bare,
              (proc / bare - 1) * 100);
  std::printf("  whole encode thread      %8.1f us   ratio %.3f (overhead %+.1f %%)\n", thread / 1e3, thread / bare,
              (thread / bare - 1) * 100);
  return 0;
}
