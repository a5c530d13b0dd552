#pragma once
// The decoder configuration record (ISO/IEC 14496-15 AVCDecoderConfigurationRecord) that travels in
// front of every key frame: one sequence and one picture parameter set, 4-byte NAL lengths.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dovrin::video::h264 {

// [1][sps[1] sps[2] sps[3]][0xFF][0xE1][u16 sps length][sps][1][u16 pps length][pps]: 11 bytes plus
// both sets. Nothing when the sequence parameter set is shorter than 4 bytes or either set is longer
// than 65,535 bytes.
std::optional<std::vector<std::uint8_t>> avcc(std::span<const std::uint8_t> sps, std::span<const std::uint8_t> pps);

}  // namespace dovrin::video::h264
