// The voice-processing unit's two real-time callbacks. They touch only their context, the ring end it
// owns and the atomic stats; no allocation, lock or wait.

#include <algorithm>
#include <cmath>
#include <cstring>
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

OsStatus input_cb(void* ref, std::uint32_t* action_flags, const UnitTimeStamp* time_stamp, std::uint32_t bus,
                  std::uint32_t frames, AudioBufferList*) {
  auto& ctx = *static_cast<InCtx*>(ref);
  StreamStats& stats = *ctx.stats;
  stats.input_last_frames.store(frames, std::memory_order_relaxed);
  stats.input_callbacks.fetch_add(1, std::memory_order_relaxed);
  stats.input_frames.fetch_add(frames, std::memory_order_relaxed);
  if (frames > ctx.scratch.size()) {
    stats.input_dropped.fetch_add(frames, std::memory_order_relaxed);
    return unit_status::kOk;
  }

  AudioBuffer buffer{1, static_cast<std::uint32_t>(frames * sizeof(float)), ctx.scratch.data()};
  AudioBufferList list{1, &buffer};
  const OsStatus status = ctx.unit->render(action_flags, time_stamp, bus, frames, &list);
  if (status != unit_status::kOk) {
    stats.other_errors.fetch_add(1, std::memory_order_relaxed);
    return status;
  }

  const std::span<const float> samples(ctx.scratch.data(), frames);
  const std::size_t pushed = ctx.producer.push_slice(samples);
  if (pushed < frames) stats.input_dropped.fetch_add(frames - pushed, std::memory_order_relaxed);
  StreamStats::raise_peak(stats.input_peak, peak_of(samples));
  return unit_status::kOk;
}

OsStatus render_cb(void* ref, std::uint32_t*, const UnitTimeStamp*, std::uint32_t, std::uint32_t frames,
                   AudioBufferList* data) {
  if (data == nullptr || data->count == 0 || data->buffers == nullptr || data->buffers[0].data == nullptr) {
    return unit_status::kOk;
  }
  auto& ctx = *static_cast<OutCtx*>(ref);
  StreamStats& stats = *ctx.stats;
  const AudioBuffer& first_buffer = data->buffers[0];
  const std::size_t n = std::min<std::size_t>(first_buffer.byte_size / sizeof(float), frames);
  const std::span<float> first(static_cast<float*>(first_buffer.data), n);
  stats.output_last_frames.store(n, std::memory_order_relaxed);
  stats.output_callbacks.fetch_add(1, std::memory_order_relaxed);
  stats.output_frames.fetch_add(n, std::memory_order_relaxed);

  std::size_t popped = 0;
  if (ctx.refill) {
    const std::size_t per_20ms = (ctx.rate + 49) / 50;
    const std::size_t threshold = std::min(ctx.capacity / 2, std::max(n, per_20ms));
    if (ctx.consumer.occupied_len() >= threshold) ctx.refill = false;
  }
  if (!ctx.refill) {
    popped = ctx.consumer.pop_slice(first);
    if (popped < n) {
      ctx.refill = true;
      stats.underruns.fetch_add(1, std::memory_order_relaxed);
    }
  }
  std::fill(first.begin() + static_cast<std::ptrdiff_t>(popped), first.end(), 0.0f);
  stats.output_played_frames.fetch_add(popped, std::memory_order_relaxed);
  StreamStats::raise_peak(stats.output_peak, peak_of(first.first(popped)));

  for (std::uint32_t i = 1; i < data->count; ++i) {
    AudioBuffer& other = data->buffers[i];
    if (other.data == nullptr) continue;
    const std::size_t m = std::min<std::size_t>(n, other.byte_size / sizeof(float));
    std::memcpy(other.data, first.data(), m * sizeof(float));
  }
  return unit_status::kOk;
}

}  // namespace dovrin::audio::vpio
