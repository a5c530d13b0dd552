/*
 * Finds the first two parameter sets by checked offsets and returns views, so the record's bytes
 * must outlive the result.
 */
#include "desktop/native_video/records/avcc.h"

namespace dovrin::desktop::native_video {

std::expected<ParameterSets, std::string> read_avcc(std::span<const std::uint8_t> avcc) {
  const auto bad = [] { return std::unexpected(std::string(kBadAvcc)); };
  const std::size_t n = avcc.size();
  const auto be16 = [&](std::size_t at) { return static_cast<std::size_t>(avcc[at]) << 8 | avcc[at + 1]; };
  if (n < 6 || (avcc[4] & 3) != 3 || (avcc[5] & 31) == 0 || n < 8) return bad();
  const std::size_t sps_len = be16(6);
  // With `sps_len` 10 the picture set count is byte 18 and its length bytes 19 and 20, so `n` must
  // be at least 21.
  if (8 + sps_len >= n || avcc[8 + sps_len] == 0 || 10 + sps_len >= n) return bad();
  const std::size_t pps_len = be16(9 + sps_len);
  if (11 + sps_len + pps_len > n) return bad();
  return ParameterSets{avcc.subspan(8, sps_len), avcc.subspan(11 + sps_len, pps_len)};
}

}  // namespace dovrin::desktop::native_video
