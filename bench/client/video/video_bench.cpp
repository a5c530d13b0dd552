// CPU per fragment for sending and reassembling the two heaviest streams, next to one plain copy of the
// same bytes in the same run (the ratio is the figure that matters across machines):
//   screen: 10 Mbit/s at 60 fps, 20,833-byte frames (18 fragments);
//   camera: HD, 1.5 Mbit/s at 30 fps, 6,250-byte frames (6 fragments).
// Every 60th frame is a key frame with parameter sets.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "client/video/reassemble/reassembler.h"
#include "client/video/send/video_sender.h"
#include "proto/video.h"

using namespace dovrin;
using namespace dovrin::video;

namespace {

constexpr std::size_t kScreenFrame = 10'000'000 / 8 / 60;
constexpr std::size_t kCameraFrame = 1'500'000 / 8 / 30;

std::vector<std::uint8_t> body(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

// Pushes frames and polls out all their fragments (pacing never holds back: each poll is at the deadline).
void bm_send(benchmark::State& state, std::size_t frame_len) {
  const auto au = body(frame_len);
  const std::vector<std::uint8_t> sets(30, 7);
  VideoSender sender(1e12);
  std::array<std::uint8_t, kMaxVideoPayload> out{};
  rt::Instant now{};
  std::uint64_t fragments = 0, frame = 0;
  for (auto _ : state) {
    const bool key = frame++ % 60 == 0;
    std::optional<std::span<const std::uint8_t>> ps;
    if (key) ps = std::span<const std::uint8_t>(sets);
    now += std::chrono::milliseconds(16);
    benchmark::DoNotOptimize(sender.push_frame_ltr(au, ps, key, false, 0, now));
    while (const auto d = sender.poll(sender.next_at().value_or(now), out)) {
      benchmark::DoNotOptimize(out.data());
      ++fragments;
    }
  }
  state.counters["ns_per_fragment"] =
      benchmark::Counter(static_cast<double>(fragments), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_len));
}

// Pushes every fragment of a frame into a reassembler and polls the frame out.
void bm_reassemble(benchmark::State& state, std::size_t frame_len) {
  const auto b = body(frame_len);
  const auto pieces = proto::video::split_frame(b);
  Reassembler r(rt::Instant{});
  rt::Instant now{};
  std::uint16_t frame = 0;
  std::uint64_t fragments = 0;
  for (auto _ : state) {
    now += std::chrono::milliseconds(16);
    const std::uint8_t flags = frame == 0 ? 1 : 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      r.push(frame, static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(pieces.size()), flags, 0, pieces[k], now);
    }
    fragments += pieces.size();
    auto polled = r.poll(now, std::chrono::milliseconds(150));
    benchmark::DoNotOptimize(polled.frames);
    ++frame;
  }
  if (r.stats().delivered != static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("frames were not all delivered");
  state.counters["ns_per_fragment"] =
      benchmark::Counter(static_cast<double>(fragments), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_len));
}

// One copy of the same bytes, fragment by fragment: the yardstick.
void bm_copy(benchmark::State& state, std::size_t frame_len) {
  const auto b = body(frame_len);
  std::vector<std::uint8_t> dst(frame_len);
  std::uint64_t fragments = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < frame_len; at += 1180) {
      const std::size_t n = std::min<std::size_t>(1180, frame_len - at);
      std::memcpy(dst.data() + at, b.data() + at, n);
      ++fragments;
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_fragment"] =
      benchmark::Counter(static_cast<double>(fragments), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_len));
}

}  // namespace

BENCHMARK_CAPTURE(bm_send, screen_10mbit_60fps, kScreenFrame);
BENCHMARK_CAPTURE(bm_reassemble, screen_10mbit_60fps, kScreenFrame);
BENCHMARK_CAPTURE(bm_copy, screen_10mbit_60fps, kScreenFrame);
BENCHMARK_CAPTURE(bm_send, camera_hd, kCameraFrame);
BENCHMARK_CAPTURE(bm_reassemble, camera_hd, kCameraFrame);
BENCHMARK_CAPTURE(bm_copy, camera_hd, kCameraFrame);

BENCHMARK_MAIN();
