#pragma once
// One encoded picture as the H.264 encoder hands it to its owner (the camera or the screen share),
// and the encoder's errors.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dovrin::video {

struct EncodedFrame {
  std::optional<std::int64_t> ltr_token;                    // must be acknowledged before it may serve as a reference
  std::vector<std::uint8_t> data;                           // NAL units, each behind a 4-byte big-endian length
  std::optional<std::vector<std::uint8_t>> parameter_sets;  // key frames: the decoder configuration record
  std::uint32_t ts = 0;                                     // presentation time in 90 kHz ticks
  bool key = false;                                         // holds an IDR slice
  bool ltr = false;                                         // a forced long-term-reference refresh, not a key frame
  bool operator==(const EncodedFrame&) const = default;
};

// The encoder library's status travels in the number.
struct EncodeError {
  enum class Kind : std::uint8_t {
    Create,  // "OpenH264: creating the H.264 encoder failed ({})"
    Encode,  // "OpenH264: encoding a frame failed ({})"
  };
  Kind kind = Kind::Create;
  std::int32_t status = 0;

  static EncodeError create(std::int32_t status) { return {Kind::Create, status}; }
  static EncodeError encode(std::int32_t status) { return {Kind::Encode, status}; }

  std::string message() const;
  bool operator==(const EncodeError&) const = default;
};

}  // namespace dovrin::video
