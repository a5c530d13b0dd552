/*
 * Turns the sizes and intervals a V4L2 device reported into the ranges the format choice reads,
 * one output for each input so that positions match.
 */
#include "client/video/camera/v4l2_formats.h"

#include <linux/videodev2.h>

#include <limits>

namespace dovrin::video::camera {

bool v4l2_convertible(std::uint32_t pixel_format) {
  return pixel_format == V4L2_PIX_FMT_YUYV || pixel_format == V4L2_PIX_FMT_MJPEG || pixel_format == V4L2_PIX_FMT_NV12;
}

std::vector<FormatInfo> v4l2_formats(std::span<const V4l2Size> sizes) {
  constexpr auto kMaxScale = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  std::vector<FormatInfo> formats;
  for (const auto& size : sizes) {
    FormatInfo format{size.width, size.height, {}};
    for (const auto& i : size.intervals) {
      // The pixel format belongs to the size, so the first interval settles it; the entry is still
      // pushed below, without ranges, to hold its index.
      if (!v4l2_convertible(size.pixel_format)) break;
      // The casts below go to signed 32 bits, where a denominator above 2147483647 would turn
      // negative.
      if (i.min_denominator > kMaxScale || i.max_denominator > kMaxScale) continue;
      format.ranges.push_back({{i.min_numerator, static_cast<std::int32_t>(i.min_denominator)},
                               {i.max_numerator, static_cast<std::int32_t>(i.max_denominator)}});
    }
    formats.push_back(std::move(format));
  }
  return formats;
}

}  // namespace dovrin::video::camera
