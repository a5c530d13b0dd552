#pragma once
// The blind order of the voice test's modes, drawn from the core's xorshift64 generator.

#include <cstdint>
#include <vector>

#include "client/audio/ns/suppressor.h"

namespace dovrin::appcore::voice_test {

// One step of xorshift64 (13, 7, 17) on `state`, which must not be zero; returns the new state.
std::uint64_t xorshift64(std::uint64_t& state);

// `modes` in a shuffled order (Fisher-Yates from the back, one generator step per swap). Lists of zero
// or one element come back unchanged and leave `state` alone.
std::vector<audio::NsMode> shuffle(std::vector<audio::NsMode> modes, std::uint64_t& state);

}  // namespace dovrin::appcore::voice_test
