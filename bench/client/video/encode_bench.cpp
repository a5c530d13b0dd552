// H.264 encoding with OpenH264 as the screen share and the camera use it, on I420 pictures as the
// share's capture and the camera hand them to their encoders (each converts on its own thread before
// `Encoder::encode`, so no conversion is inside the timed encode):
//   - ms per frame (median and p95) on a synthetic desktop at 1920×1080 and 1662×1080, on 1 and 4
//     threads (1080p camera and desktop usage also on 2 and 3, to compare on as many cores as threads
//     and on one more), in screen-content, camera and desktop usage (camera usage without background
//     detection, what the screen share encodes with), at the share's 6 Mbit/s at 30 fps, with the bit
//     rate actually produced next to the target;
//   - per frame, the CPU time of the calling thread (the part no slice thread takes over: the
//     library's copy and analysis of the picture, the slice hand-out) and of the library's slice
//     threads, and from them the least a frame can take on as many free cores as threads. On a shared
//     machine the wall times say little about scaling (a process's threads share one scheduling group's
//     weight, and a busy machine stacks the slice threads on the caller's core); the CPU split does not
//     depend on how many cores were free;
//   - the same frames through a one-thread and a many-thread encoder taking turns frame by frame, with
//     the ratio of their medians: both see the same minute of a shared machine, whose speed moves a
//     one-thread time by a third within a minute, so that ratio does not take the noise of two runs;
//   - the share of the cores' time the host of this virtual machine took from them during the row
//     (steal_pct, from /proc/stat, over the cores the process may run on): a one-thread time moves with
//     it by a third from one minute to the next, and slice threads stall while it is high;
//   - what the viewer gets for those bits: the luma PSNR of each decoded frame (libavcodec) against the
//     source converted to I420, over the frames that were not skipped, decoded after the timed loop;
//   - the bytes of a long-term-reference refresh frame over those of a key frame, at 720p and 360p,
//     on the synthetic camera's pictures, in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>

#include "bench/client/video/synthetic_desktop.h"
#include "client/video/camera/synthetic_picture.h"
#include "client/video/capture/frame.h"
#include "client/video/convert/band_converter.h"
#include "client/video/decode/h264_decoder.h"
#include "client/video/encode/encoder.h"
#include "client/video/encode/openh264_backend.h"
#include "client/video/ltr/ltr_tokens.h"

using namespace dovrin;
using namespace dovrin::video;

namespace {

constexpr int kFps = 30;
constexpr std::uint32_t kShareRate = 6'000'000;
constexpr int kDistinct = 60;

double cpu_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Ticks of the cores this process may run on, in /proc/stat's order: all, and those stolen by the host.
struct CoreTicks {
  double all = 0, stolen = 0;
};

CoreTicks core_ticks() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
  CoreTicks t;
  std::ifstream stat("/proc/stat");
  for (std::string line; std::getline(stat, line);) {
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream in(line.substr(3));
    int cpu = 0;
    in >> cpu;
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set)) continue;
    // user nice system idle iowait irq softirq steal (guest time is already counted in user)
    double v[8] = {};
    for (double& x : v) in >> x;
    for (const double x : v) t.all += x;
    t.stolen += v[7];
  }
  return t;
}

// Percent of the cores' ticks since `before` that the host took.
double steal_pct(const CoreTicks& before) {
  const CoreTicks now = core_ticks();
  const double all = now.all - before.all;
  return all > 0 ? 100 * (now.stolen - before.stolen) / all : 0;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The synthetic desktop's `kDistinct` pictures in I420, as the share's capture hands them on.
class DesktopFrames {
 public:
  DesktopFrames(int width, int height) {
    for (int n = 0; n < kDistinct; ++n) {
      const auto bgrx = bench::synthetic_desktop(width, height, n);
      auto frame = capture::Frame::make(width, height);
      convert::convert_rows(Picture::bgrx(bgrx.data(), width * 4, width, height),
                            {frame->y(), width, frame->u(), width / 2, frame->v(), width / 2}, 0, height);
      frames_.push_back(std::move(frame));
    }
  }
  // Frame `n` of the endless sequence.
  Picture picture(std::int64_t n) const { return frame(n).picture(); }
  const std::uint8_t* luma(std::int64_t n) const { return frame(n).i420.data(); }

 private:
  const capture::Frame& frame(std::int64_t n) const { return *frames_[static_cast<std::size_t>(n % kDistinct)]; }
  std::vector<std::shared_ptr<capture::Frame>> frames_;
};

// Luma PSNR in dB of the decoded `frames` against their sources (frame `ts / 3000` of `sources`), from
// the mean squared error over every frame; 0 when nothing decoded.
double luma_psnr(const std::vector<EncodedFrame>& frames, const DesktopFrames& sources, int width, int height) {
  if (frames.empty() || !frames.front().parameter_sets) return 0;
  auto decoder = H264Decoder::open(*frames.front().parameter_sets);
  if (!decoder) return 0;
  double squared = 0;
  std::size_t samples = 0;
  for (const EncodedFrame& f : frames) {
    const auto picture = decoder->decode(f.data);
    if (!picture) return 0;
    const std::uint8_t* source = sources.luma(static_cast<std::int64_t>(f.ts / 3000));
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* a = picture->planes[0] + static_cast<std::ptrdiff_t>(y) * picture->strides[0];
      const std::uint8_t* b = source + static_cast<std::ptrdiff_t>(y) * width;
      for (int x = 0; x < width; ++x) squared += (a[x] - b[x]) * (a[x] - b[x]);
    }
    samples += static_cast<std::size_t>(width) * height;
  }
  const double mse = squared / static_cast<double>(samples);
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

void bm_encode_desktop(benchmark::State& state, encode::Usage usage, int width, int height, int threads) {
  const DesktopFrames frames(width, height);
  std::uint64_t bytes = 0;
  std::vector<EncodedFrame> out;
  out.reserve(state.max_iterations);
  auto encoder = Encoder::with_ltr(encode::openh264_backend(usage, threads), width, height, kFps, kShareRate, nullptr,
                                   [&](EncodedFrame f) {
                                     bytes += f.data.size();
                                     out.push_back(std::move(f));
                                   });
  if (!encoder) return state.SkipWithError(encoder.error().message().c_str());
  std::vector<double> ms;
  std::int64_t n = 0;
  const double caller0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID), process0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
  const CoreTicks ticks0 = core_ticks();
  for (auto _ : state) {
    const Picture picture = frames.picture(n);
    const auto t0 = std::chrono::steady_clock::now();
    const auto done = encoder->encode(picture, {n, kFps});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!done) return state.SkipWithError(done.error().message().c_str());
    ++n;
  }
  state.counters["steal_pct"] = steal_pct(ticks0);
  const double count = static_cast<double>(std::max<std::int64_t>(n, 1));
  const double caller = (cpu_ms(CLOCK_THREAD_CPUTIME_ID) - caller0) / count;
  const double slices = std::max(0.0, (cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process0) / count - caller);
  state.counters["caller_cpu_ms"] = caller;
  state.counters["slice_cpu_ms"] = slices;
  state.counters["free_cores_ms"] = caller + slices / threads;
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["kbit_s"] = static_cast<double>(bytes) * 8 * kFps / static_cast<double>(n) / 1000;
  state.counters["target_kbit_s"] = kShareRate / 1000.0;
  state.counters["skipped"] = static_cast<double>(n - static_cast<std::int64_t>(out.size()));
  state.counters["key_frames"] = static_cast<double>(std::ranges::count_if(out, &EncodedFrame::key));
  state.counters["psnr_y_db"] = luma_psnr(out, frames, width, height);
}

// A one-thread and a `threads`-thread encoder take turns on the same frames: their medians and the
// ratio of the second to the first.
void bm_threads_in_turns(benchmark::State& state, encode::Usage usage, int width, int height, int threads) {
  const DesktopFrames frames(width, height);
  auto one = Encoder::with_ltr(encode::openh264_backend(usage, 1), width, height, kFps, kShareRate, nullptr,
                               [](EncodedFrame) {});
  auto many = Encoder::with_ltr(encode::openh264_backend(usage, threads), width, height, kFps, kShareRate, nullptr,
                                [](EncodedFrame) {});
  if (!one || !many) return state.SkipWithError("an encoder could not be made");
  std::vector<double> one_ms, many_ms;
  std::int64_t n = 0;
  const CoreTicks ticks0 = core_ticks();
  const auto timed = [&](Encoder& encoder, std::vector<double>& ms) {
    const Picture picture = frames.picture(n);
    const auto t0 = std::chrono::steady_clock::now();
    const auto done = encoder.encode(picture, {n, kFps});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    return done.has_value();
  };
  for (auto _ : state) {
    // Who goes first alternates, so that neither always finds the caches as the other left them.
    const bool ok =
        n % 2 == 0 ? timed(*one, one_ms) && timed(*many, many_ms) : timed(*many, many_ms) && timed(*one, one_ms);
    if (!ok) return state.SkipWithError("a frame did not encode");
    ++n;
  }
  state.counters["steal_pct"] = steal_pct(ticks0);
  const double median_one = percentile(one_ms, 0.5), median_many = percentile(many_ms, 0.5);
  state.counters["one_thread_ms"] = median_one;
  state.counters["median_ms"] = median_many;
  state.counters["p95_ms"] = percentile(many_ms, 0.95);
  state.counters["ratio"] = median_many / median_one;
}

// Camera pictures with long-term references, every frame acknowledged at once; then one refresh and
// one key frame.
void bm_refresh_over_key(benchmark::State& state, int width, int height, std::uint32_t rate) {
  for (auto _ : state) {
    auto link = std::make_shared<LtrLink>();
    LtrTokens tokens;
    std::optional<EncodedFrame> out;
    auto encoder = Encoder::with_ltr(encode::openh264_backend(encode::Usage::Camera), width, height, kFps, rate, link,
                                     [&](EncodedFrame f) { out = std::move(f); });
    if (!encoder) return state.SkipWithError(encoder.error().message().c_str());
    std::uint64_t refresh_bytes = 0, key_bytes = 0, p_bytes = 0;
    int p_frames = 0;
    for (int n = 0; n < 62; ++n) {
      if (n == 60 && !link->request_refresh()) return state.SkipWithError("no acknowledged reference to refresh from");
      if (n == 61) encoder->request_keyframe();
      const auto picture = camera::draw_synthetic_frame(static_cast<std::uint64_t>(n), width, height);
      out.reset();
      if (!encoder->encode(picture.picture(), {n, kFps}) || !out) return state.SkipWithError("a frame did not encode");
      const auto number = static_cast<std::uint16_t>(n);
      tokens.record(number, out->ts, out->key, out->ltr, out->ltr_token);
      link->publish(tokens.acked(number), tokens);
      if (n == 60) {
        if (!out->ltr || out->key) return state.SkipWithError("the refresh came out as a key frame");
        refresh_bytes = out->data.size();
      } else if (n == 61) {
        key_bytes = out->data.size();
      } else if (n >= 30) {
        p_bytes += out->data.size();
        ++p_frames;
      }
    }
    state.counters["refresh_bytes"] = static_cast<double>(refresh_bytes);
    state.counters["key_bytes"] = static_cast<double>(key_bytes);
    state.counters["p_bytes_avg"] = static_cast<double>(p_bytes) / p_frames;
    state.counters["refresh_over_key"] = static_cast<double>(refresh_bytes) / static_cast<double>(key_bytes);
  }
}

}  // namespace

#define ROW(bench, usage, w, h, t)                                                          \
  BENCHMARK_CAPTURE(bench, usage##_##w##x##h##_##t##threads, encode::Usage::usage, w, h, t) \
      ->Iterations(150)                                                                     \
      ->Unit(benchmark::kMillisecond)
#define ENCODE(usage, w, h, t) ROW(bm_encode_desktop, usage, w, h, t)
ENCODE(Screen, 1920, 1080, 1);
ENCODE(Screen, 1920, 1080, 4);
ENCODE(Screen, 1662, 1080, 1);
ENCODE(Screen, 1662, 1080, 4);
ENCODE(Camera, 1920, 1080, 1);
ENCODE(Camera, 1920, 1080, 2);
ENCODE(Camera, 1920, 1080, 3);
ENCODE(Camera, 1920, 1080, 4);
ENCODE(Camera, 1662, 1080, 1);
ENCODE(Camera, 1662, 1080, 4);
ENCODE(Desktop, 1920, 1080, 1);
ENCODE(Desktop, 1920, 1080, 2);
ENCODE(Desktop, 1920, 1080, 3);
ENCODE(Desktop, 1920, 1080, 4);
ENCODE(Desktop, 1662, 1080, 1);
ENCODE(Desktop, 1662, 1080, 4);
#undef ENCODE

#define IN_TURNS(usage, w, h, t) ROW(bm_threads_in_turns, usage, w, h, t)
IN_TURNS(Camera, 1920, 1080, 3);
IN_TURNS(Camera, 1920, 1080, 4);
IN_TURNS(Desktop, 1920, 1080, 3);
IN_TURNS(Desktop, 1920, 1080, 4);
#undef IN_TURNS
#undef ROW

BENCHMARK_CAPTURE(bm_refresh_over_key, hd_720p, 1280, 720, 1'500'000u)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(bm_refresh_over_key, sd_360p, 640, 360, 600'000u)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
