// A native tile's conversion of decoded 4:2:0 pictures to its surface's pixels, on the worker alone
// and in row bands with 1-3 "native-convert" helpers, at the camera and share sizes. Pictures come at
// the stream's 30 fps pace (the helpers asleep and their cores idle in between, as in a call) from a
// ring of pictures and surfaces larger than the last-level cache, so that each conversion reads and
// writes memory other work used last, as the tile's does. Per row: the median and p95 ms a picture
// and the median over the worker-alone median of the same size; run it pinned to as many cores as
// the helpers and the worker need (taskset -c 9,10,11,14).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "desktop/native_video/to_bgrx.h"
#include "runtime/band_pool.h"

using namespace dovrin;
using namespace dovrin::desktop::native_video;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kRingBytes = 96u << 20;  // three times the last-level cache of the machines we measure on

struct Ring {
  std::vector<std::vector<std::uint8_t>> pictures, surfaces;
};

Ring make_ring(int width, int height) {
  const std::size_t luma = static_cast<std::size_t>(width) * height, chroma = luma / 4;
  const std::size_t per = luma + 2 * chroma + luma * 4;
  const std::size_t count = std::max<std::size_t>(4, kRingBytes / per);
  Ring ring;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> p(luma + 2 * chroma);
    for (std::size_t n = 0; n < p.size(); ++n) p[n] = static_cast<std::uint8_t>(n * 7 + i * 13);
    ring.pictures.push_back(std::move(p));
    ring.surfaces.emplace_back(luma * 4, 0);
  }
  return ring;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The worker-alone median per picture width, for the ratios of the banded rows that follow it.
double& alone_median(int width) {
  static std::vector<std::pair<int, double>> medians;
  for (auto& [w, m] : medians)
    if (w == width) return m;
  return medians.emplace_back(width, 0.0).second;
}

void bm_to_bgrx(benchmark::State& state, int width, int height, int helpers) {
  auto pool = rt::BandPool::create("native-convert", helpers);
  if (!pool) return state.SkipWithError(pool.error().message().c_str());
  Ring ring = make_ring(width, height);
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  const int cw = width / 2;
  std::vector<double> ms;
  std::size_t n = 0;
  auto next = Clock::now();
  for (auto _ : state) {
    const std::size_t at = n++ % ring.pictures.size();
    std::uint8_t* y = ring.pictures[at].data();
    const Yuv420 in{{y, y + luma, y + luma + luma / 4}, {width, cw, cw}, width, height, false};
    const auto start = Clock::now();
    if (!to_bgrx(*pool, in, ring.surfaces[at].data(), width * 4)) return state.SkipWithError("conversion refused");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    next += std::chrono::microseconds(33333);
    std::this_thread::sleep_until(next);
  }
  const double median = percentile(ms, 0.5);
  if (helpers == 0) alone_median(width) = median;
  state.counters["median_ms"] = median;
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["over_alone"] = alone_median(width) > 0 ? median / alone_median(width) : 0.0;
}

}  // namespace

#define CONVERT(w, h, helpers)                                               \
  BENCHMARK_CAPTURE(bm_to_bgrx, w##x##h##_##helpers##helpers, w, h, helpers) \
      ->Iterations(90)                                                       \
      ->Unit(benchmark::kMillisecond)
CONVERT(640, 360, 0);
CONVERT(640, 360, 1);
CONVERT(640, 360, 3);
CONVERT(960, 540, 0);
CONVERT(960, 540, 1);
CONVERT(960, 540, 3);
CONVERT(1280, 720, 0);
CONVERT(1280, 720, 1);
CONVERT(1280, 720, 2);
CONVERT(1280, 720, 3);
CONVERT(1920, 1080, 0);
CONVERT(1920, 1080, 1);
CONVERT(1920, 1080, 2);
CONVERT(1920, 1080, 3);
#undef CONVERT

BENCHMARK_MAIN();
