#pragma once
// The H.264 decoder configuration record (avcC) of a camera key frame, as the native decoder needs it:
// one sequence and one picture parameter set, with NAL units behind 4-byte lengths.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace dovrin::desktop::native_video {

// The error text of a record that cannot be used.
inline constexpr std::string_view kBadAvcc = "bad avcC";

// The first parameter sets of a record; views into the record's bytes.
struct ParameterSets {
  std::span<const std::uint8_t> sps;
  std::span<const std::uint8_t> pps;
};

// Reads the first sequence and picture parameter set of `avcc`. Fails with "bad avcC" when the record is
// shorter than its counts and lengths say, its NAL lengths are not 4 bytes, or it has no sequence or no
// picture parameter set. Further parameter sets are ignored.
std::expected<ParameterSets, std::string> read_avcc(std::span<const std::uint8_t> avcc);

}  // namespace dovrin::desktop::native_video
