#include "appcore/voice_test/shuffle.h"

#include <utility>

namespace dovrin::appcore::voice_test {

std::uint64_t xorshift64(std::uint64_t& state) {
  std::uint64_t x = state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  state = x;
  return x;
}

std::vector<audio::NsMode> shuffle(std::vector<audio::NsMode> modes, std::uint64_t& state) {
  for (std::size_t i = modes.size(); i-- > 1;) {
    const std::uint64_t j = xorshift64(state) % (i + 1);
    std::swap(modes[i], modes[j]);
  }
  return modes;
}

}  // namespace dovrin::appcore::voice_test
