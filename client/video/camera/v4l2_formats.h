#pragma once
// The capture formats a V4L2 device reports, as the format choice reads them. The device's answers to
// VIDIOC_ENUM_FMT, VIDIOC_ENUM_FRAMESIZES and VIDIOC_ENUM_FRAMEINTERVALS are gathered into
// `V4l2Size` records first, so that the mapping runs on recorded answers as well as on a device.

#include <cstdint>
#include <span>
#include <vector>

#include "client/video/camera/format_info.h"

namespace dovrin::video::camera {

// One frame interval answer: `numerator` / `denominator` seconds a frame. A discrete answer has
// min == max; a stepwise or continuous one spans min..max.
struct V4l2Interval {
  std::uint32_t min_numerator = 0, min_denominator = 0;
  std::uint32_t max_numerator = 0, max_denominator = 0;
};

// One frame size of one pixel format (a V4L2 fourcc) with its intervals.
struct V4l2Size {
  std::uint32_t pixel_format = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<V4l2Interval> intervals;
};

// True for the pixel formats we convert to I420: YUYV, MJPEG and NV12.
bool v4l2_convertible(std::uint32_t pixel_format);

// One `FormatInfo` per size, in the same order (so a chosen index is an index into `sizes`); each
// interval is a range of frame durations. Sizes of pixel formats we do not convert get no ranges, so
// the format choice never picks them; intervals whose denominator does not fit a timescale are left out.
std::vector<FormatInfo> v4l2_formats(std::span<const V4l2Size> sizes);

}  // namespace dovrin::video::camera
