// The latency the audio engine adds between the device and its 48 kHz frames, at 48 kHz and 44.1 kHz
// device rates, measured with impulses through the fake device layer on a simulated timeline:
// - capture to frame: from the input callback that delivers a sample to the `capture_frame` call that
//   hands out the frame holding it (the frame is taken as soon as it can be: right after each callback);
// - frame to output: from the `play_frame` call (one frame every 20 ms) to the output callback that takes
//   the sample, relative to the sample's place in its frame.
// Device callbacks come every 10 ms. Reported as mean and maximum over phases and positions, in ms.
// Also the CPU cost of one capture_frame and one play_frame call.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "client/audio/engine/engine.h"
#include "client/audio/devices/fake_backend.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace dovrin::audio {
namespace {

struct Rig {
  std::shared_ptr<FakeDeviceLayer> layer = std::make_shared<FakeDeviceLayer>();
  rt::ManualClock clock;
  std::unique_ptr<AudioEngine> engine;

  Rig(std::uint32_t mic_rate, std::uint32_t speaker_rate) {
    layer->add({"Mic", "mic", StreamConfig{mic_rate, 1}, std::nullopt, {}, {}});
    layer->add({"Speaker", "spk", std::nullopt, StreamConfig{speaker_rate, 1}, {}, {}});
    layer->set_default(Direction::Input, "Mic");
    layer->set_default(Direction::Output, "Speaker");
    engine = std::make_unique<AudioEngine>(
        AudioEngine::closed(DeviceChoice{}, true, std::make_unique<PlainStreams>(layer), nullptr, clock));
    if (!engine->reopen()) std::abort();
  }
};

struct Stats {
  double sum = 0;
  double max = 0;
  int n = 0;
  void add(double ms) {
    sum += ms;
    max = std::max(max, ms);
    ++n;
  }
  double mean() const { return n == 0 ? 0 : sum / n; }
};

// One impulse through capture: answers the latency in ms, or a negative value when it was not found.
double capture_trial(std::uint32_t rate, std::size_t impulse_at) {
  Rig rig(rate, 48000);
  const std::size_t block = rate / 100;
  std::vector<float> frame(960);
  std::vector<float> in(block);
  std::size_t frames = 0;
  for (std::size_t cb = 0; cb < static_cast<std::size_t>(rate) * 2 / block; ++cb) {
    std::fill(in.begin(), in.end(), 0.0f);
    const std::size_t first = cb * block;
    if (impulse_at >= first && impulse_at < first + block) in[impulse_at - first] = 1.0f;
    rig.layer->run_input(in);
    const double now = static_cast<double>(first + block) / rate;  // the callback delivers its block
    while (rig.engine->capture_frame(frame)) {
      ++frames;
      const auto peak =
          std::max_element(frame.begin(), frame.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
      if (std::fabs(*peak) > 0.3f) {
        const double arrival = static_cast<double>((impulse_at / block + 1) * block) / rate;
        return (now - arrival) * 1000.0;
      }
    }
  }
  return -1.0;
}

// One impulse through playback with the loop `phase` seconds after the output callbacks: ms, or -1.
double playback_trial(std::uint32_t rate, double phase, std::size_t position) {
  Rig rig(48000, rate);
  const std::size_t block = rate / 100;
  const std::size_t impulse_frame = 50;
  std::vector<float> frame(960);
  double impulse_time = -1.0;
  std::size_t next_frame = 0;
  for (std::size_t cb = 0; cb < 200; ++cb) {
    const double cb_time = static_cast<double>(cb) * 0.01;
    // Loop passes due before this callback.
    while (static_cast<double>(next_frame) * 0.02 + phase <= cb_time) {
      std::fill(frame.begin(), frame.end(), 0.0f);
      if (next_frame == impulse_frame) {
        frame[position] = 1.0f;
        impulse_time = static_cast<double>(next_frame) * 0.02 + phase + static_cast<double>(position) / 48000.0;
      }
      rig.engine->play_frame(frame);
      ++next_frame;
    }
    auto out = rig.layer->run_output(block);
    const auto peak =
        std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    if (impulse_time >= 0 && std::fabs(*peak) > 0.3f) {
      const double played = cb_time + static_cast<double>(peak - out.begin()) / rate;
      return (played - impulse_time) * 1000.0;
    }
  }
  return -1.0;
}

void BM_CaptureToFrameLatency(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  Stats stats;
  for (auto _ : state) {
    stats = {};
    const std::size_t span = rate / 50;  // impulses across one 20 ms frame period
    for (std::size_t k = 0; k < 40; ++k) {
      const double ms = capture_trial(rate, rate + k * span / 40);
      if (ms < 0) {
        state.SkipWithError("impulse lost");
        return;
      }
      stats.add(ms);
    }
  }
  state.counters["mean_ms"] = stats.mean();
  state.counters["max_ms"] = stats.max;
}

void BM_FrameToOutputLatency(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  Stats stats;
  for (auto _ : state) {
    stats = {};
    for (int p = 0; p < 8; ++p) {
      for (std::size_t position : {0u, 480u, 959u}) {
        const double ms = playback_trial(rate, 0.0025 * p, position);
        if (ms < 0) {
          state.SkipWithError("impulse lost");
          return;
        }
        stats.add(ms);
      }
    }
  }
  state.counters["mean_ms"] = stats.mean();
  state.counters["max_ms"] = stats.max;
}

void BM_CaptureFrame(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  Rig rig(rate, 48000);
  std::vector<float> in(rate / 50, 0.1f);
  std::vector<float> frame(960);
  for (auto _ : state) {
    rig.layer->run_input(in);
    benchmark::DoNotOptimize(rig.engine->capture_frame(frame));
  }
}

void BM_PlayFrame(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  Rig rig(48000, rate);
  std::vector<float> frame(960, 0.1f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.engine->play_frame(frame));
    rig.layer->run_output(rate / 50);
  }
}

BENCHMARK(BM_CaptureToFrameLatency)->Arg(48000)->Arg(44100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameToOutputLatency)->Arg(48000)->Arg(44100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureFrame)->Arg(48000)->Arg(44100);
BENCHMARK(BM_PlayFrame)->Arg(48000)->Arg(44100);

}  // namespace
}  // namespace dovrin::audio

int main(int argc, char** argv) {
  dovrin::log::CaptureSink quiet;  // keep the engine's open logs out of the report
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
