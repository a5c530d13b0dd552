/*
 * Supplies a light suppressor whose creation reports an Ns error with the light mode's text, and
 * whose hops are silent whatever the input.
 */
#include "client/audio/rnnoise.h"
#include <algorithm>

namespace dovrin::audio {

struct Rnnoise::Graph {};

Rnnoise::~Rnnoise() = default;

BuildResult Rnnoise::create() {
  return std::unexpected(AudioError(AudioError::Ns{NsMode::light().text(), "not available in this build yet"}));
}

void Rnnoise::process_hop(std::span<const float, kNsHop>, std::span<float, kNsHop> out) {
  std::fill(out.begin(), out.end(), 0.0f);
}

void Rnnoise::reset() { first_hop_ = true; }

}  // namespace dovrin::audio
