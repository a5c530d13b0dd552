/*
 * Turns one recording into one clip per noise-suppression mode, with each suppressor's delay cut
 * away so that clip and recording line up sample by sample. For each mode it builds a suppressor,
 * takes a buffer, feeds in frames until the delayed tail has come out, and hands the filled buffer
 * to the pool. The callable made at the end wraps this run for the backend: it shares ownership of
 * the pool, which therefore lives as long as the callable, and turns an error into text.
 */
#include "appcore/voice_test/process.h"

#include "runtime/try.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

namespace dovrin::appcore::voice_test {

std::size_t frame_count(std::size_t samples, std::uint32_t delay) {
  // Adding one less than a frame before the integer division rounds up: 480,000 samples take 500
  // frames without delay and 501 with a delay of 1.
  return (samples + delay + audio::kNsFrame - 1) / audio::kNsFrame;
}

std::expected<std::vector<Clip>, audio::AudioError> process_all_with_progress(
    const std::vector<float>& samples, const std::vector<audio::NsMode>& modes,
    const std::function<void(float)>& progress, const Build& build, ClipPool* pool) {
  constexpr std::size_t kFrame = audio::kNsFrame;
  ClipPool unpooled(0);
  // The local pool of capacity 0 stands in, so the loop needs no null checks.
  if (!pool) pool = &unpooled;
  const std::size_t n = samples.size();
  const auto total_modes = static_cast<float>(modes.size());
  std::vector<Clip> clips;
  clips.reserve(modes.size());
  std::array<float, kFrame> padded{};
  std::array<float, kFrame> scratch{};
  for (std::size_t m = 0; m < modes.size(); ++m) {
    auto suppressor = TRY(build(modes[m]));
    const std::size_t delay = suppressor->delay_samples();
    const std::size_t frames = frame_count(n, static_cast<std::uint32_t>(delay));
    auto clip = pool->take(n);
    float* const clip_at_delay = clip->data();  // output sample i is clip sample i - delay
    for (std::size_t k = 0; k < frames; ++k) {
      // Whole frames are read in place; the last ones are zero-padded.
      const std::size_t from = k * kFrame;
      std::span<const float, kFrame> in(padded);
      if (from + kFrame <= n) {
        in = std::span<const float, kFrame>(samples.data() + from, kFrame);
      } else {
        // Frames that start past the recording's end have nothing to copy; they are all zeros and
        // only push out the delayed tail.
        const std::size_t have = from < n ? n - from : 0;
        std::fill(std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(from < n ? from : n), have, padded.begin()),
                  padded.end(), 0.0f);
      }
      // Output sample i of the whole run belongs to the clip when delay <= i < delay + n: a frame wholly
      // inside is written straight into the clip, one at the edges through the scratch frame.
      if (from >= delay && from + kFrame <= delay + n) {
        audio::ns::process_frame(*suppressor, in, std::span<float, kFrame>(clip_at_delay + (from - delay), kFrame));
      } else {
        audio::ns::process_frame(*suppressor, in, scratch);
        const std::size_t lo = std::max(from, delay);
        const std::size_t hi = std::min(from + kFrame, delay + n);
        // With a delay of 1000, frame 0 gives lo 1000 and hi 960 and is dropped; frame 1 copies
        // scratch samples 40 to 959 to the clip's start.
        if (lo < hi)
          std::copy(scratch.begin() + (lo - from), scratch.begin() + (hi - from), clip_at_delay + (lo - delay));
      }
      if (progress) {
        progress((static_cast<float>(k + 1) / static_cast<float>(frames) + static_cast<float>(m)) / total_modes);
      }
    }
    clips.push_back(pool->keep(std::move(clip)));
  }
  return clips;
}

Processor processor(std::shared_ptr<ClipPool> pool) {
  return [pool = std::move(pool)](
             const std::vector<float>& samples, const std::vector<audio::NsMode>& modes,
             const std::function<void(float)>& progress) -> std::expected<std::vector<Clip>, std::string> {
    auto clips = process_all_with_progress(samples, modes, progress, audio::ns::build, pool.get());
    if (!clips) return std::unexpected(clips.error().message());
    return std::move(*clips);
  };
}

}  // namespace dovrin::appcore::voice_test
