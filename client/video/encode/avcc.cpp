/*
 * Builds the decoder configuration record by appending the fixed bytes and both length-prefixed
 * parameter sets to one buffer.
 */
#include "client/video/encode/avcc.h"

namespace dovrin::video::h264 {

namespace {

// High byte first: 300 becomes 0x01, 0x2C.
void put_u16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

std::optional<std::vector<std::uint8_t>> avcc(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps) {
  if (sps.size() < 4 || sps.size() > 65'535 || pps.size() > 65'535) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(11 + sps.size() + pps.size());
  // Byte 0 of the set is its NAL header, so the profile and level bytes start at 1.
  out.insert(out.end(), {1, sps[1], sps[2], sps[3], 0xFF, 0xE1});
  put_u16(out, sps.size());
  out.insert(out.end(), sps.begin(), sps.end());
  out.push_back(1);
  put_u16(out, pps.size());
  out.insert(out.end(), pps.begin(), pps.end());
  return out;
}

}  // namespace dovrin::video::h264
