// The voice-processing unit's two real-time callbacks. They touch only their context, the ring end it
// owns and the atomic stats; no allocation, lock or wait.

#include <algorithm>
#include <cmath>
#include <span>

#include "client/audio/echo/vpio.h"

namespace dovrin::audio::vpio {

namespace {

// The largest absolute value of the samples (a not-a-number sample does not raise it).
float peak_of(std::span<const float> samples) {
  float peak = 0.0f;
  for (const float s : samples) peak = std::max(peak, std::fabs(s));  // max keeps `peak` on NaN
  return peak;
}

}  // namespace

// Size and count are recorded before the samples are fetched, so a delivery dropped further down
// still counts in `input_frames`, with its loss in `input_dropped`; the engine's `capture_backlog`
// compares the two.
UnitResult input_cb(InCtx& ctx, std::uint32_t frames) {
  StreamStats& stats = *ctx.stats;
  stats.input_last_frames.store(frames, std::memory_order_relaxed);
  stats.input_callbacks.fetch_add(1, std::memory_order_relaxed);
  stats.input_frames.fetch_add(frames, std::memory_order_relaxed);
  const std::int64_t now = stats.now_ns();
  // The capture time is this callback's time less the microphone path's age, so samples held back
  // on the way keep the time they were taken.
  stats.input_taken_ns.store(now - ctx.unit->mic_age().count(), std::memory_order_relaxed);
  // The scratch buffer cannot grow here, so an oversized delivery is counted as dropped whole and
  // success is answered.
  if (frames > ctx.scratch.size()) {
    stats.input_dropped.fetch_add(frames, std::memory_order_relaxed);
    stats.input_last_ns.store(now, std::memory_order_relaxed);
    return {};
  }

  const std::span<float> samples(ctx.scratch.data(), frames);
  if (UnitResult rendered = ctx.unit->render_mic(samples); !rendered) {
    stats.other_errors.fetch_add(1, std::memory_order_relaxed);
    return rendered;
  }

  const std::size_t pushed = ctx.producer.push_slice(std::span<const float>(samples));
  if (pushed < frames) stats.input_dropped.fetch_add(frames - pushed, std::memory_order_relaxed);
  stats.input_last_ns.store(now, std::memory_order_relaxed);
  StreamStats::raise_peak(stats.input_peak, peak_of(samples));
  return {};
}

void render_cb(OutCtx& ctx, std::uint32_t frames, std::span<const std::span<float>> buffers) {
  if (buffers.empty() || buffers[0].empty()) return;
  StreamStats& stats = *ctx.stats;
  const std::size_t n = std::min<std::size_t>(buffers[0].size(), frames);
  const std::span<float> first = buffers[0].first(n);
  stats.output_last_frames.store(n, std::memory_order_relaxed);
  stats.output_last_ns.store(stats.now_ns(), std::memory_order_relaxed);
  stats.output_callbacks.fetch_add(1, std::memory_order_relaxed);
  stats.output_frames.fetch_add(n, std::memory_order_relaxed);

  std::size_t popped = 0;
  // While refilling, silence plays until the queue holds 20 ms or one callback, whichever is more:
  // at rate 48000 with n = 512 that is 960. The cap of half the capacity keeps the threshold
  // reachable in a small ring.
  if (ctx.refill) {
    const std::size_t per_20ms = (ctx.rate + 49) / 50;
    const std::size_t threshold = std::min(ctx.capacity / 2, std::max(n, per_20ms));
    if (ctx.consumer.occupied_len() >= threshold) ctx.refill = false;
  }
  // Tested again rather than in an else, so the callback that ends the refill already plays. A
  // short pop returns to refilling, which lets the queue build up instead of running dry on each
  // callback.
  if (!ctx.refill) {
    popped = ctx.consumer.pop_slice(first);
    if (popped < n) {
      ctx.refill = true;
      stats.underruns.fetch_add(1, std::memory_order_relaxed);
    }
  }
  // Silences whatever the ring did not supply, which is the whole span while refilling.
  std::fill(first.begin() + static_cast<std::ptrdiff_t>(popped), first.end(), 0.0f);
  stats.output_played_frames.fetch_add(popped, std::memory_order_relaxed);
  StreamStats::raise_peak(stats.output_peak, peak_of(first.first(popped)));

  for (const std::span<float> other : buffers.subspan(1)) {
    const std::size_t m = std::min(n, other.size());
    std::copy_n(first.begin(), m, other.begin());
  }
}

}  // namespace dovrin::audio::vpio
