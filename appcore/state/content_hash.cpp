/*
 * Computes a 64-bit hash of a byte span in one pass, without shared state. content_hash feeds
 * whole 8-byte words to Sip, then a last word that holds the tail and the length, and folds the
 * four state words into the result.
 */
#include "appcore/state/content_hash.h"

#include <bit>
#include <cstring>

namespace dovrin::appcore {

namespace {

struct Sip {
  std::uint64_t v0 = 0x736f6d6570736575ull;
  std::uint64_t v1 = 0x646f72616e646f6dull;
  std::uint64_t v2 = 0x6c7967656e657261ull;
  std::uint64_t v3 = 0x7465646279746573ull;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};

// Byte i lands at bit 8 * i, so {0x01, 0x02} gives 0x0201. n must not exceed 8, or the shift would
// be undefined; n = 0 reads nothing.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return m;
}

}  // namespace

std::uint64_t content_hash(std::span<const std::uint8_t> bytes) {
  Sip s;  // key (0, 0): the initial constants stay as they are
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(bytes.data() + i, 8));
  std::uint64_t last = load_le(bytes.data() + whole, bytes.size() - whole);
  // The tail has at most 7 bytes, so the top byte is free for the length. It keeps "ab" apart from
  // "ab" plus a zero byte, whose tails both load as 0x6261.
  last |= static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
  s.absorb(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();  // three finalisation rounds
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace dovrin::appcore
