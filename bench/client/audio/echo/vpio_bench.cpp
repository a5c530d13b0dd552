// Echo cancellation figures. Far-end speech comes from espeak-ng.
//
// Canceller: the far end is the speech, the microphone hears it through a synthetic room (60 ms delay,
// -6 dB, a -14 dB reflection 15 ms later) plus faint noise; one iteration is one 10 ms block in each
// direction. ERLE counts over the timed blocks, after 5 s of convergence.
//
// Unit: the whole Linux unit on a private PulseAudio daemon, speech played to a null sink whose
// monitor is the microphone; 4 s of convergence, then a 4 s window in real time. CPU is the
// canceller's thread CPU per 10 ms block as the unit measures it. Its ERLE depends on how the
// machine schedules the sound server's callbacks, so it runs six times, each on a fresh daemon, and
// the minimum over the runs is the figure (the "_min" line).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "client/audio/echo/linux_voice_unit_aec.h"
#include "tests/client/audio/ns/ns_signals.h"
#include "tests/client/audio/echo/echo_measure.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t kBlock = EchoCanceller::kBlock;

const std::vector<float>& speech() {
  static const std::vector<float> clip = ns_signals::speech();
  return clip;
}

void BM_Canceller(benchmark::State& state) {
  const bool bypassed = state.range(0) != 0;
  if (speech().empty()) {
    state.SkipWithError("espeak-ng produced no speech");
    return;
  }
  // A long far end: the clip looped to 30 s.
  std::vector<float> far;
  while (far.size() < 30 * 48000) far.insert(far.end(), speech().begin(), speech().end());
  far.resize(far.size() / kBlock * kBlock);
  const std::vector<float> near = echo_measure::synthetic_room(far);
  auto canceller = EchoCanceller::create(false);
  if (!canceller) {
    state.SkipWithError(canceller.error().c_str());
    return;
  }
  std::array<float, kBlock> block{};
  std::size_t at = 0;
  const auto step = [&] {
    std::copy_n(near.begin() + static_cast<std::ptrdiff_t>(at), kBlock, block.begin());
    if (!bypassed) {
      canceller->analyze_far(std::span<const float>(far).subspan(at, kBlock));
      canceller->process_near(block);
    }
    at = (at + kBlock) % far.size();
  };
  for (int i = 0; i < 500; ++i) step();  // 5 s of convergence
  double near_energy = 0.0;
  double out_energy = 0.0;
  for (auto _ : state) {
    const std::size_t from = at;
    step();
    benchmark::DoNotOptimize(block.data());
    for (std::size_t i = 0; i < kBlock; ++i) {
      near_energy += static_cast<double>(near[from + i]) * near[from + i];
      out_energy += static_cast<double>(block[i]) * block[i];
    }
  }
  state.counters["erle_db"] = out_energy > 0 ? 10.0 * std::log10(near_energy / out_energy) : 99.0;
  if (auto estimate = canceller->erle_estimate(); estimate && !bypassed)
    state.counters["erle_db_own_estimate"] = *estimate;
  state.SetLabel(bypassed ? "bypassed" : "echo cancellation");
}
BENCHMARK(BM_Canceller)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_UnitOnPulse(benchmark::State& state) {
  const bool bypassed = state.range(0) != 0;
  auto daemon = testing::PulseDaemon::start();
  if (!daemon) {
    state.SkipWithError(("no PulseAudio daemon: " + daemon.error()).c_str());
    return;
  }
  if (speech().empty()) {
    state.SkipWithError("espeak-ng produced no speech");
    return;
  }
  echo_measure::EchoRig rig;
  if (const std::string error = rig.open(**daemon); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (bypassed && !rig.set_bypass(true)) {
    state.SkipWithError("bypass refused");
    return;
  }
  echo_measure::Window window;
  for (auto _ : state) {
    (void)rig.play(speech(), 4s);
    window = rig.play(speech(), 4s);
  }
  state.counters["erle_db"] = window.erle_db();
  state.counters["cpu_us_per_10ms_block"] = window.cpu_us_per_block();
  state.counters["blocks"] = static_cast<double>(window.blocks);
  state.counters["xruns"] = static_cast<double>(window.stream_errors);
  state.counters["unpaired_blocks"] = static_cast<double>(window.unpaired);
  state.SetLabel(bypassed ? "bypassed" : "echo cancellation");
}
double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
BENCHMARK(BM_UnitOnPulse)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(6)
    ->ComputeStatistics("min", minimum)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_UnitOnPulse)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace dovrin::audio

BENCHMARK_MAIN();
