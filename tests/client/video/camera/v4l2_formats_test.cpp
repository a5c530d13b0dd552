#include "client/video/camera/v4l2_formats.h"

#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include "client/video/camera/choose_format.h"

namespace dovrin::video::camera {
namespace {

V4l2Interval discrete_interval(std::uint32_t n, std::uint32_t d) { return {n, d, n, d}; }

// Answers of a typical webcam: YUYV with discrete intervals, MJPEG with a stepwise range, and a
// pixel format we do not convert.
const std::vector<V4l2Size> kWebcam = {
    {V4L2_PIX_FMT_YUYV, 640, 480, {discrete_interval(1, 30), discrete_interval(1, 15)}},
    {V4L2_PIX_FMT_YUYV, 1280, 720, {discrete_interval(1, 10)}},
    {V4L2_PIX_FMT_H264, 1920, 1080, {discrete_interval(1, 30)}},
    {V4L2_PIX_FMT_MJPEG, 1280, 720, {{1, 30, 1, 5}}},
    {V4L2_PIX_FMT_MJPEG, 1920, 1080, {discrete_interval(1, 30), discrete_interval(1, 4'000'000'000u)}},
};

TEST(V4l2Formats, IntervalsBecomeDurationRangesForConvertibleFormats) {
  const auto formats = v4l2_formats(kWebcam);
  ASSERT_EQ(formats.size(), kWebcam.size());
  EXPECT_TRUE(formats[2].ranges.empty());  // H.264 from the camera is not converted
  EXPECT_EQ(formats[0].width, 640u);
  ASSERT_EQ(formats[0].ranges.size(), 2u);
  EXPECT_EQ(formats[0].ranges[1].min_duration.value, 1);
  EXPECT_EQ(formats[0].ranges[1].min_duration.timescale, 15);
  EXPECT_EQ(formats[0].ranges[1].max_duration.timescale, 15);
  ASSERT_EQ(formats[3].ranges.size(), 1u);  // the stepwise MJPEG range
  EXPECT_EQ(formats[3].ranges[0].min_duration.timescale, 30);
  EXPECT_EQ(formats[3].ranges[0].max_duration.timescale, 5);
  EXPECT_EQ(formats[4].ranges.size(), 1u);  // the interval whose denominator overflows is gone

  // Hd picks MJPEG 1280x720 (YUYV 1280x720 only reaches 10 fps) at exactly 1/30 s.
  const auto chosen = choose_format(formats, 1280, 720, 30);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->index, 3u);
  EXPECT_EQ(chosen->duration.value, 1);
  EXPECT_EQ(chosen->duration.timescale, 30);
}

}  // namespace
}  // namespace dovrin::video::camera
