#pragma once
// The per-user playback gain.

#include <cmath>

namespace dovrin::audio::gain {

// A playback gain limited to 0..2: not-a-number gives 1, below 0 gives 0, above 2 gives 2.
constexpr float clamp_gain(float g) {
  if (g != g) return 1.0f;  // not a number
  if (g < 0.0f) return 0.0f;
  if (g > 2.0f) return 2.0f;
  return g;
}

}  // namespace dovrin::audio::gain
