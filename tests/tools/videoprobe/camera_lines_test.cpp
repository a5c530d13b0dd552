/*
 * Checks the text lines that describe cameras and their formats, and the choice of a format for a
 * quality. Lines are read into formats, collected in a list, and the choice names one by its index
 * in that list.
 */
#include "tools/videoprobe/camera_lines.h"

#include <gtest/gtest.h>

#include "client/video/camera/synthetic_cameras.h"

namespace dovrin::videoprobe {
namespace {

using proto::control::Quality;

TEST(VideoProbeCameras, TheListCarriesEachCamerasFormatsAndTheChoiceReadsThemBack) {
  video::camera::SyntheticCameras cameras(std::make_shared<video::camera::SyntheticControl>());
  const auto lines = camera_lines(cameras);
  ASSERT_EQ(lines.size(), 2u);
  // A range is the shortest and the longest frame duration, each as value and timescale:
  // [1,60,1,1] runs from 1/60 second to one second.
  EXPECT_EQ(lines[1], R"({"id":"synthetic-external","name":"Synthetic External Camera","built_in":false,"formats":[)"
                      R"({"width":1920,"height":1080,"ranges":[[1,30,1,30]]},)"
                      R"({"width":1280,"height":720,"ranges":[[1001,30000,1001,30000],[1,15,1,15]]},)"
                      R"({"width":640,"height":360,"ranges":[[1,60,1,1]]}]})");

  std::vector<video::FormatInfo> formats;
  for (const char* line : {R"({"width":1920,"height":1080,"ranges":[[1,30,1,30]]})",
                           R"({"width":1280,"height":720,"ranges":[[1001,30000,1001,30000],[1,15,1,15]]})"}) {
    auto f = read_format_line(line);
    ASSERT_TRUE(f) << f.error();
    formats.push_back(*f);
  }
  // Index 1 is the 1280x720 format, and 1001/30000 second is about 29.97 frames per second, from
  // the faster of its two ranges.
  EXPECT_EQ(choose_format_line(formats, Quality::Hd),
            R"({"index":1,"duration":[1001,30000],"width":1280,"height":720})");
  // This list has no 640x360 format, so the 1280x720 one is used again and the output is half its
  // size each way.
  EXPECT_EQ(choose_format_line(formats, Quality::Sd),
            R"({"index":1,"duration":[1001,30000],"width":640,"height":360})");
}

TEST(VideoProbeCameras, UnusableFormatsGiveNoneAndBadLinesSayWhy) {
  std::vector<video::FormatInfo> formats;
  // These lines have the right shape and odd values, so reading must succeed and the choice must
  // turn them down.
  for (const char* line : {R"({"width":640,"height":480,"ranges":[[0,15,1,15]]})",    // zero duration
                           R"({"width":640,"height":480,"ranges":[[1,15,1,30]]})",    // inverted
                           R"({"width":-640,"height":480,"ranges":[[1,30,1,30]]})",   // negative width
                           R"({"width":640,"height":480,"ranges":[[1,-30,1,30]]})"})  // negative scale
  {
    auto f = read_format_line(line);
    ASSERT_TRUE(f) << f.error();
    formats.push_back(*f);
  }
  // A negative width becomes 0 instead of wrapping round to a huge unsigned number.
  EXPECT_EQ(formats[2].width, 0u);
  EXPECT_EQ(choose_format_line(formats, Quality::Sd), "none");
  EXPECT_EQ(read_format_line(R"({"width":640,"height":480,"ranges":[[1,30]]})").error(),
            "a range has four numbers: min value, min timescale, max value, max timescale");
  EXPECT_FALSE(read_format_line(R"({"width":640})"));
}

}  // namespace
}  // namespace dovrin::videoprobe
