/*
 * Feeds choose_format lists of camera formats and checks which format it picks, the frame duration
 * to run it at and the output size. quality_target turns Sd or Hd into the wanted width, height
 * and rate: 640x360 at 24 and 1280x720 at 30. Durations are fractions of a second, so the shortest
 * duration of a range is its fastest rate. The table covers the order of preference and unusable
 * input; the two tests after it cover ties and a rate of zero.
 */
#include "client/video/camera/choose_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/video/camera/quality_target.h"

namespace dovrin::video::camera {
namespace {

using proto::control::Quality;

// A range from the shortest to the longest frame duration, each value / timescale seconds.
FrameRange range(std::int64_t min_value, std::int32_t min_scale, std::int64_t max_value, std::int32_t max_scale) {
  // For example range(1, 30, 1, 1) runs from 1/30 s to 1 s, that is from 30 fps down to 1 fps.
  return {{min_value, min_scale}, {max_value, max_scale}};
}
// One format running at exactly `fps`.
FormatInfo at(std::uint32_t w, std::uint32_t h, std::int32_t fps) { return {w, h, {range(1, fps, 1, fps)}}; }

// The index counts within the row's own formats. Width and height are the output size after
// scaling, which can be smaller than the chosen format.
struct Chosen {
  std::size_t index;
  std::int64_t value;
  std::int32_t timescale;
  std::uint32_t width, height;
};

// Output is scaled to the target height without enlarging, and both sides are made even: 1280x960
// for Hd becomes 960x720, and 641x361 for Sd gives 641 * 360 / 361 = 639.2, cut to 638x360.
TEST(ChooseFormat, PicksTheFormatRangeAndOutputSize) {
  struct Case {
    std::string what;
    Quality quality;
    std::vector<FormatInfo> formats;
    std::optional<Chosen> want;
  };
  // Rate comes before size: a 1280x720 format that reaches only 15 fps loses to 640x480 at 297/10
  // = 29.7 fps. Rates close enough to the target count as equal, and then shape and size decide.
  // An inverted range has a shortest duration above its longest, such as 1/10 s to 1/30 s, and a
  // format left without a usable range drops out.
  const Case cases[] = {
      {"hd takes 1280x720 over 1920x1080",
       Quality::Hd,
       {at(1920, 1080, 30), at(1280, 720, 30)},
       Chosen{1, 1, 30, 1280, 720}},
      {"hd on a 640x480 camera keeps its size", Quality::Hd, {at(640, 480, 30)}, Chosen{0, 1, 30, 640, 480}},
      {"15 fps loses to 29.7 fps",
       Quality::Hd,
       {{1280, 720, {range(1, 15, 1, 1)}}, {640, 480, {range(10, 297, 1, 1)}}},
       Chosen{1, 10, 297, 640, 480}},
      {"29.97 passes for 30, so 16:9 decides",
       Quality::Hd,
       {{1280, 720, {range(1001, 30000, 1001, 30000)}}, at(1280, 960, 30)},
       Chosen{0, 1001, 30000, 1280, 720}},
      {"sd inside 1..30 fps runs at exactly 1/24",
       Quality::Sd,
       {{1280, 720, {range(1, 30, 1, 1)}}},
       Chosen{0, 1, 24, 640, 360}},
      {"a range only faster than the target gives its longest duration",
       Quality::Hd,
       {{1280, 720, {range(1, 60, 1, 50)}}},
       Chosen{0, 1, 50, 1280, 720}},
      {"the range closest to the target serves",
       Quality::Hd,
       {{1280, 720, {range(1, 15, 1, 15), range(1, 60, 1, 60)}}},
       Chosen{0, 1, 60, 1280, 720}},
      {"among too small formats the largest",
       Quality::Hd,
       {at(640, 360, 30), at(960, 540, 30)},
       Chosen{1, 1, 30, 960, 540}},
      {"16:9 before 4:3 when both are tall enough",
       Quality::Hd,
       {at(1280, 960, 30), at(1920, 1080, 30)},
       Chosen{1, 1, 30, 1280, 720}},
      {"tall enough but 4:3 keeps its aspect", Quality::Hd, {at(1280, 960, 30)}, Chosen{0, 1, 30, 960, 720}},
      {"a tall enough format wins over a too small one",
       Quality::Sd,
       {at(320, 240, 24), at(1920, 1080, 24)},
       Chosen{1, 1, 24, 640, 360}},
      {"identical formats: the earlier", Quality::Sd, {at(640, 360, 24), at(640, 360, 24)}, Chosen{0, 1, 24, 640, 360}},
      {"odd sizes come out even", Quality::Sd, {at(641, 361, 24)}, Chosen{0, 1, 24, 638, 360}},
      {"a 3x3 format gives 2x2", Quality::Sd, {at(3, 3, 24)}, Chosen{0, 1, 24, 2, 2}},
      {"formats of one pixel or less are ignored",
       Quality::Sd,
       {at(1, 720, 30), at(1280, 0, 30), at(320, 240, 5)},
       Chosen{2, 1, 5, 320, 240}},
      {"zero, negative and inverted ranges are ignored",
       Quality::Sd,
       {{1280,
         720,
         {range(0, 30, 1, 1), range(1, 0, 1, 1), range(-1, 30, 1, 1), range(1, 30, 1, -1), range(1, 10, 1, 30)}},
        {640, 480, {range(1, 30, 1, 1)}}},
       Chosen{1, 1, 24, 480, 360}},
      {"no usable format", Quality::Sd, {{1280, 720, {range(1, 10, 1, 30)}}, {1280, 720, {}}}, std::nullopt},
      {"no formats", Quality::Hd, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = quality_target(c.quality);
    const auto got = choose_format(c.formats, t.width, t.height, t.fps);
    // An empty want means that nothing may be chosen, and there are no fields left to compare.
    if (!c.want) {
      EXPECT_FALSE(got) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->index, c.want->index) << c.what;
    // Value and timescale are compared one by one, so an equal duration written as another
    // fraction would fail: 1001/30000 must come back as it was given.
    EXPECT_EQ(got->duration.value, c.want->value) << c.what;
    EXPECT_EQ(got->duration.timescale, c.want->timescale) << c.what;
    EXPECT_EQ(got->width, c.want->width) << c.what;
    EXPECT_EQ(got->height, c.want->height) << c.what;
  }
}

TEST(ChooseFormat, EqualDistanceTakesTheShorterDurationThenTheEarlierRange) {
  // At 4 fps, 1/8 s and 3/8 s lie equally far from 1/4 s; 1/8 and 2/16 are the same duration.
  const std::vector<FormatInfo> formats = {{640, 360, {range(3, 8, 3, 8), range(1, 8, 1, 8), range(2, 16, 2, 16)}}};
  const auto got = choose_format(formats, 640, 360, 4);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->duration.value, 1);
  EXPECT_EQ(got->duration.timescale, 8);

  // With the equal ranges swapped, 2/16 comes first and is returned without being reduced.
  const std::vector<FormatInfo> later_first = {{640, 360, {range(2, 16, 2, 16), range(1, 8, 1, 8)}}};
  const auto got2 = choose_format(later_first, 640, 360, 4);
  ASSERT_TRUE(got2);
  EXPECT_EQ(got2->duration.value, 2);
  EXPECT_EQ(got2->duration.timescale, 16);
}

TEST(ChooseFormat, ARateBelowOneCountsAsOne) {
  // A rate of 0 has no frame duration, so it is raised to 1 fps. The resulting 1/1 s lies inside
  // this range of 1/30 s to 10 s and is used as it is.
  const std::vector<FormatInfo> formats = {{640, 360, {range(1, 30, 10, 1)}}};
  const auto got = choose_format(formats, 640, 360, 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->duration.value, 1);
  EXPECT_EQ(got->duration.timescale, 1);
}

}  // namespace
}  // namespace dovrin::video::camera
