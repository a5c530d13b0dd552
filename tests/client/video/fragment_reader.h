#pragma once
// Reads back what a sender wrote, for the video tests.

#include <cstdint>
#include <span>
#include <vector>

namespace dovrin::video::testing {

struct WrittenFragment {
  std::uint16_t frame = 0;
  std::uint16_t frag = 0;
  std::uint16_t frags = 0;
  std::uint8_t flags = 0;
  std::vector<std::uint8_t> piece;
};

inline WrittenFragment read_fragment(std::span<const std::uint8_t> payload) {
  WrittenFragment f;
  f.frame = static_cast<std::uint16_t>(payload[0] << 8 | payload[1]);
  f.frag = static_cast<std::uint16_t>(payload[2] << 8 | payload[3]);
  f.frags = static_cast<std::uint16_t>(payload[4] << 8 | payload[5]);
  f.flags = payload[6];
  f.piece.assign(payload.begin() + 8, payload.end());
  return f;
}

// Bytes i mod 251: a body whose every piece is recognisable by position.
inline std::vector<std::uint8_t> pattern(std::size_t n, std::size_t offset = 0) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i + offset) % 251);
  return v;
}

}  // namespace dovrin::video::testing
