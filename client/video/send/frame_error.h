#pragma once
// Why a sender refused an encoded frame. A refused frame leaves the sender exactly as it was.

#include <cstdint>
#include <string>

namespace dovrin::video {

struct FrameError {
  enum class Kind : std::uint8_t {
    Empty,     // the access unit is empty: "empty frame"
    TooLarge,  // parameter sets over 65,535 bytes or a body over 4 MiB: "frame too large: {} bytes"
  };
  Kind kind = Kind::Empty;
  std::uint64_t bytes = 0;  // TooLarge: the parameter sets' length, or the body's

  static FrameError empty() { return {Kind::Empty, 0}; }
  static FrameError too_large(std::uint64_t bytes) { return {Kind::TooLarge, bytes}; }

  std::string message() const;
  bool operator==(const FrameError&) const = default;
};

}  // namespace dovrin::video
