/*
 * Answers every create with an error, so callers must be ready to go on without this suppressor;
 * process_hop writes silence whatever the input, and the sample counts are constants.
 */
#include "client/audio/deep_filter.h"
#include <algorithm>

namespace dovrin::audio {

BuildResult DeepFilter::create(float atten_lim_db) {
  return std::unexpected(
      AudioError(AudioError::Ns{NsMode::strong(atten_lim_db).text(), "not available in this build yet"}));
}

void DeepFilter::process_hop(std::span<const float, kNsHop>, std::span<float, kNsHop> out) {
  std::fill(out.begin(), out.end(), 0.0f);
}
std::uint32_t DeepFilter::delay_samples() const { return 1440; }
std::uint32_t DeepFilter::history_samples() const { return 3840; }
void DeepFilter::reset() {}

}  // namespace dovrin::audio
