#include "appcore/voice_test/process.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

namespace dovrin::appcore::voice_test {

std::size_t frame_count(std::size_t samples, std::uint32_t delay) {
  return (samples + delay + audio::kNsFrame - 1) / audio::kNsFrame;
}

std::expected<std::vector<Clip>, audio::AudioError> process_all_with_progress(
    const std::vector<float>& samples, const std::vector<audio::NsMode>& modes,
    const std::function<void(float)>& progress, const Build& build) {
  const std::size_t n = samples.size();
  const auto total_modes = static_cast<float>(modes.size());
  std::vector<Clip> clips;
  clips.reserve(modes.size());
  std::array<float, audio::kNsFrame> in{};
  for (std::size_t m = 0; m < modes.size(); ++m) {
    auto suppressor = build(modes[m]);
    if (!suppressor) return std::unexpected(std::move(suppressor.error()));
    const std::uint32_t delay = (*suppressor)->delay_samples();
    const std::size_t frames = frame_count(n, delay);
    std::vector<float> out(frames * audio::kNsFrame);
    for (std::size_t k = 0; k < frames; ++k) {
      const std::size_t from = std::min(n, k * audio::kNsFrame);
      const std::size_t to = std::min(n, from + audio::kNsFrame);
      std::fill(std::copy(samples.begin() + from, samples.begin() + to, in.begin()), in.end(), 0.0f);
      audio::ns::process_frame(**suppressor, in,
                               std::span<float, audio::kNsFrame>(out.data() + k * audio::kNsFrame, audio::kNsFrame));
      if (progress) {
        progress((static_cast<float>(k + 1) / static_cast<float>(frames) + static_cast<float>(m)) / total_modes);
      }
    }
    clips.push_back(std::make_shared<const std::vector<float>>(out.begin() + delay, out.begin() + delay + n));
  }
  return clips;
}

Processor processor() {
  return [](const std::vector<float>& samples, const std::vector<audio::NsMode>& modes,
            const std::function<void(float)>& progress) -> std::expected<std::vector<Clip>, std::string> {
    auto clips = process_all_with_progress(samples, modes, progress);
    if (!clips) return std::unexpected(clips.error().message());
    return std::move(*clips);
  };
}

}  // namespace dovrin::appcore::voice_test
