#pragma once
// A camera's capture formats as the format choice sees them: a size and the frame durations it can be
// driven at. Durations are fractions of a second (`MediaTime`: value / timescale seconds).

#include <cstdint>
#include <vector>

#include "client/video/picture/picture.h"

namespace dovrin::video {

// The frame durations a format supports, from the shortest (fastest rate) to the longest. A range is
// usable only when all four numbers are positive and `min_duration` is not longer than `max_duration`.
struct FrameRange {
  MediaTime min_duration;
  MediaTime max_duration;
};

// One capture format of a camera. A camera that reports a negative dimension reports it as 0.
struct FormatInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<FrameRange> ranges;
};

}  // namespace dovrin::video
