// Noise-suppression quality and cost: for each mode and input SNR (speech from espeak-ng with seeded
// white, pink, hum and babble-like noise), the output SNR gain and the segmental SNR gain, the speech
// distortion (energy lost on clean speech), and the CPU time per 10 ms hop (median and worst).
// Prints the table once, then runs the per-hop timings as Google Benchmark cases.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/audio/dfn/kernels.h"
#include "client/audio/dfn/runtime.h"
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

// The floor the strong suppressor's weights set: a hop multiplies a vector by every weight matrix of
// the three networks once, so it reads about as many bytes of weights as the serialized models hold,
// and they do not stay in the core's own caches from one hop to the next. Each iteration here is one
// hop's worth of those bytes: a bare streaming read, and the engine's own vector-times-matrix over
// them as one packed matrix 256 wide (every weight read once, the outputs summed in registers).
std::vector<float> hop_weights() {
  const auto model = dfn::ModelBytes::embedded();
  return std::vector<float>((model.enc.size() + model.erb_dec.size() + model.df_dec.size()) / sizeof(float), 1e-3f);
}

using Lanes = float __attribute__((vector_size(32)));

__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) float stream_sum(const float* w,
                                                                                               std::size_t n) {
  Lanes acc[4] = {};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int u = 0; u < 4; ++u) {
      Lanes v;
      std::memcpy(&v, w + i + 8 * u, sizeof v);
      acc[u] += v;
    }
  }
  const Lanes all = (acc[0] + acc[1]) + (acc[2] + acc[3]);
  float sum = 0.0f;
  for (int k = 0; k < 8; ++k) sum += all[k];
  for (; i < n; ++i) sum += w[i];
  return sum;
}

void BM_WeightRead(benchmark::State& state) {
  const std::vector<float> w = hop_weights();
  if (w.empty()) {
    state.SkipWithError("no model compiled in");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(stream_sum(w.data(), w.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * w.size() * sizeof(float)));
}
BENCHMARK(BM_WeightRead)->Unit(benchmark::kMicrosecond);

void BM_WeightProduct(benchmark::State& state) {
  constexpr std::size_t kWidth = 256;
  const std::vector<float> w = hop_weights();
  const std::size_t rows = w.size() / kWidth;
  if (rows == 0) {
    state.SkipWithError("no model compiled in");
    return;
  }
  const std::vector<float> packed = dfn::pack_columns(w.data(), rows, kWidth, kWidth, 1);
  const std::vector<float> x(rows, 0.5f);
  std::vector<float> y(kWidth, 0.0f);
  for (auto _ : state) {
    dfn::columns_product(packed.data(), x.data(), rows, y.data(), kWidth);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rows * kWidth * sizeof(float)));
}
BENCHMARK(BM_WeightProduct)->Unit(benchmark::kMicrosecond);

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
