// Noise-suppression quality and cost: for each mode and input SNR (speech from espeak-ng with seeded
// white, pink, hum and babble-like noise), the output SNR gain and the segmental SNR gain, the speech
// distortion (energy lost on clean speech), and the CPU time per 10 ms hop (median and worst).
// Prints the table once, then runs the per-hop timings as Google Benchmark cases.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "client/audio/ns/factory.h"
#include "tests/client/audio/ns/ns_signals.h"

namespace {

using namespace dovrin::audio;
namespace sig = ns_signals;

void print_table() {
  const std::vector<float> clean = sig::speech();
  if (clean.empty()) {
    std::printf("espeak-ng gave no speech; no quality table\n");
    return;
  }
  std::printf("\n%-11s %-7s %6s | %8s %8s | %8s %8s | %8s | %8s %8s\n", "mode", "noise", "in dB", "out SNR", "gain",
              "segSNR", "seg gain", "loss dB", "med ms", "max ms");
  for (NsMode mode : {NsMode::light(), NsMode::strong(100)}) {
    auto built = ns::build(mode);
    if (!built) {
      std::printf("%s: %s\n", mode.text().c_str(), built.error().message().c_str());
      continue;
    }
    const double loss = sig::speech_loss_db(clean, sig::run(**built, clean));
    for (sig::Noise kind : {sig::Noise::White, sig::Noise::Pink, sig::Noise::Hum, sig::Noise::Babble}) {
      const auto n = sig::noise(kind, clean.size(), 11);
      for (int snr : {0, 5, 10}) {
        const auto noisy = sig::mix(clean, n, snr);
        auto s = ns::build(mode);
        std::vector<double> hop_ns;
        const auto out = sig::run(**s, noisy, &hop_ns);
        std::sort(hop_ns.begin(), hop_ns.end());
        const double out_snr = sig::snr_db(clean, out);
        const double seg_out = sig::segmental_snr_db(clean, out);
        std::printf("%-11s %-7s %6d | %8.2f %8.2f | %8.2f %8.2f | %8.2f | %8.3f %8.3f\n", mode.text().c_str(),
                    sig::noise_name(kind), snr, out_snr, out_snr - sig::snr_db(clean, noisy), seg_out,
                    seg_out - sig::segmental_snr_db(clean, noisy), loss, hop_ns[hop_ns.size() / 2] / 1e6,
                    hop_ns.back() / 1e6);
      }
    }
  }
  std::printf("\n");
  std::fflush(stdout);
}

void BM_Hop(benchmark::State& state, NsMode mode) {
  auto built = ns::build(mode);
  if (!built) {
    state.SkipWithError(built.error().message().c_str());
    return;
  }
  const auto noise = sig::noise(sig::Noise::Pink, 48000, 3);
  std::vector<float> in(noise.begin(), noise.end());
  for (float& v : in) v *= 0.05f;
  std::array<float, kNsHop> out{};
  std::size_t at = 0;
  for (auto _ : state) {
    (*built)->process_hop(std::span<const float, kNsHop>(in.data() + at, kNsHop), out);
    benchmark::DoNotOptimize(out.data());
    at = (at + kNsHop) % (in.size() - kNsHop + 1) / kNsHop * kNsHop;
  }
}
BENCHMARK_CAPTURE(BM_Hop, light, NsMode::light())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Hop, strong, NsMode::strong(100))->Unit(benchmark::kMicrosecond);

void BM_Build(benchmark::State& state, NsMode mode) {
  for (auto _ : state) {
    auto built = ns::build(mode);
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK_CAPTURE(BM_Build, light, NsMode::light())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Build, strong, NsMode::strong(100))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  print_table();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
