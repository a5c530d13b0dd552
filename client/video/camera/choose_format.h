#pragma once
// The capture format for a quality's target size and rate.
//
//   auto t = quality_target(Quality::Hd);
//   auto chosen = camera::choose_format(formats, t.width, t.height, t.fps);   // none: no usable format

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "client/video/camera/format_info.h"

namespace dovrin::video::camera {

struct ChosenFormat {
  std::size_t index = 0;    // into the formats given
  MediaTime duration;       // the frame duration to drive the camera at
  std::uint32_t width = 0;  // output size: even, at least 2
  std::uint32_t height = 0;
};

// Picks the format that best reaches `fps` (29.97 passes for 30), then one at least `height` tall,
// then exactly 16:9, then the smallest such (among formats too small, the largest), then the earliest.
// Within a format the range whose duration, 1/fps clamped into it, lies closest to 1/fps serves (on a
// tie the shorter duration, then the earlier range). Formats of 1 pixel or less either way and ranges
// with a zero, negative or inverted duration are ignored. Output: `width` × `height` when the format
// is tall enough and has the target's aspect; otherwise at most `height` lines and the format's
// aspect. None when no format is usable.
std::optional<ChosenFormat> choose_format(std::span<const FormatInfo> formats, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t fps);

}  // namespace dovrin::video::camera
