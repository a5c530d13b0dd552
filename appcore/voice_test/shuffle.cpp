/*
 * Steps a 64-bit generator by shifts and xors; a zero state would stay zero.
 */
#include "appcore/voice_test/shuffle.h"

namespace dovrin::appcore::voice_test {

std::uint64_t xorshift64(std::uint64_t& state) {
  std::uint64_t x = state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  state = x;
  return x;
}

}  // namespace dovrin::appcore::voice_test
