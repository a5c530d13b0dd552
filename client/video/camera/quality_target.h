#pragma once
// What a camera quality asks of the capture and the encoder.

#include <cstdint>

#include "proto/enums.h"

namespace dovrin::video::camera {

struct QualityTarget {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t fps = 0;
  std::uint32_t bitrate = 0;  // bits per second
  bool operator==(const QualityTarget&) const = default;
};

// Sd: 640 × 360 at 24 fps, 600 kbit/s. Hd: 1280 × 720 at 30 fps, 1.5 Mbit/s.
constexpr QualityTarget quality_target(proto::control::Quality quality) {
  switch (quality) {
    case proto::control::Quality::Sd: return {640, 360, 24, 600'000};
    case proto::control::Quality::Hd: return {1280, 720, 30, 1'500'000};
  }
  return {640, 360, 24, 600'000};
}

}  // namespace dovrin::video::camera
