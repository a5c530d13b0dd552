/*
 * Checks an encode and decode run with a simulated loss, and the lines that report its frames and
 * capture sizes. Each run yields one line per frame, so a frame's number is also its index.
 */
#include "tools/videoprobe/encode_run.h"

#include <gtest/gtest.h>

namespace dovrin::videoprobe {
namespace {

TEST(VideoProbeEncode, ALossIsRepairedByAnAcknowledgedReferenceOrElseByAKeyFrame) {
  struct Case {
    bool ltr;
    bool repair_key, repair_ltr;
  };
  for (const Case c : {Case{true, false, true}, Case{false, true, false}}) {
    EncodeRun run;
    run.width = 320;
    run.height = 180;
    run.bitrate = 600'000;
    run.ltr = c.ltr;
    run.frames = 50;
    // Both ends are included: frames 36 to 39 are lost, and frame 40 must make the picture
    // decodable again.
    run.drop = {36, 39};
    const auto lines = run_encode(run);
    ASSERT_TRUE(lines) << lines.error();
    ASSERT_EQ(lines->size(), 50u);
    EXPECT_TRUE(lines->front().key);
    EXPECT_TRUE(lines->front().sets);
    for (const auto& l : *lines) {
      EXPECT_EQ(l.decoded, l.n < 36 || l.n > 39) << "frame " << l.n << (c.ltr ? " with" : " without") << " references";
      if (!c.ltr) {
        EXPECT_EQ(l.token, std::nullopt);
      }
    }
    const EncodeLine& repair = (*lines)[40];
    EXPECT_EQ(repair.key, c.repair_key) << c.ltr;
    EXPECT_EQ(repair.ltr, c.repair_ltr) << c.ltr;
    // Parameter sets come with a key frame, so a repair from a reference carries none.
    EXPECT_EQ(repair.sets.has_value(), c.repair_key);
  }
}

TEST(VideoProbeEncode, LinesAndCaptureSizes) {
  // Fitted to 1080 lines the width is 3024 * 1080 / 1964 = 1662.9, written as 1662. The wide
  // display below is limited by 3840 columns instead, a quarter of its size.
  EXPECT_EQ(capture_size_line(3024, 1964), "1662x1080");
  EXPECT_EQ(capture_size_line(15360, 2160), "3840x540");
  EncodeLine line;
  line.n = 3;
  line.bytes = 120;
  // Larger than 32 bits can hold, so a token cut short on the way would show.
  line.token = 4294967298;
  line.decoded = true;
  EXPECT_EQ(encode_line(line), R"({"n":3,"key":false,"ltr":false,"bytes":120,"token":4294967298,"decoded":true})");
}

}  // namespace
}  // namespace dovrin::videoprobe
