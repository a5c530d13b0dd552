/*
 * Checks how a loss pattern is read from text and how a plan built from it decides, datagram by
 * datagram, what is dropped. The plan keeps counters between calls, so the order of calls decides
 * the results expected here.
 */
#include "tools/testserver/video_loss.h"

#include <gtest/gtest.h>

namespace dovrin::testserver {
namespace {

using proto::control::Stream;

TEST(VideoLoss, ParsesTheThreePatternsOnly) {
  EXPECT_EQ(VideoLoss::parse("every:10")->n, 10u);
  EXPECT_EQ(VideoLoss::parse("rate:0.05")->rate, 0.05);
  EXPECT_EQ(VideoLoss::parse("frame:65535")->mode, VideoLoss::Mode::Frame);
  // 0 is no usable interval, 1.5 and -0.1 lie outside a probability, and 65536 is one more than a
  // 16-bit frame number holds.
  for (const char* bad : {"every:0", "every:", "every:x", "rate:1.5", "rate:-0.1", "frame:65536", "loss:3", "10", ""}) {
    EXPECT_FALSE(VideoLoss::parse(bad)) << bad;
  }
}

TEST(VideoLossPlan, EveryNthFirstSendPerStreamAndNeverAResend) {
  VideoLossPlan plan(*VideoLoss::parse("every:3"));
  std::vector<bool> camera, screen;
  for (int i = 0; i < 6; ++i) {
    camera.push_back(plan.drop(1, Stream::Camera, 0, false));
    EXPECT_FALSE(plan.drop(1, Stream::Camera, 0, true));                  // resends pass and do not count
    screen.push_back(plan.drop(2, Stream::Screen, 0, i == 2 || i == 5));  // another stream counts apart
  }
  EXPECT_EQ(camera, (std::vector<bool>{false, false, true, false, false, true}));
  EXPECT_EQ(screen, (std::vector<bool>{false, false, false, true, false, false}));
  // Twelve camera calls: the third and sixth first sends are dropped, which leaves 10 relayed, 6
  // of them resends.
  EXPECT_EQ(plan.stats().at({1, Stream::Camera}), (VideoRelayStats{10, 6, 2}));
  // Calls 2 and 5 are resends, so the third first send is call 3: 5 relayed, 2 resends, 1 dropped.
  EXPECT_EQ(plan.stats().at({2, Stream::Screen}), (VideoRelayStats{5, 2, 1}));
}

TEST(VideoLossPlan, FrameNDropsEveryDatagramOfThatFrameResendsIncluded) {
  VideoLossPlan plan(*VideoLoss::parse("frame:4"));
  EXPECT_TRUE(plan.drop(1, Stream::Camera, 4, false));
  EXPECT_TRUE(plan.drop(1, Stream::Camera, 4, true));
  EXPECT_TRUE(plan.drop(2, Stream::Screen, 4, false));
  EXPECT_FALSE(plan.drop(1, Stream::Camera, 5, false));
}

TEST(VideoLossPlan, RateIsSeededAndLeavesResendsAlone) {
  VideoLoss loss = *VideoLoss::parse("rate:0.5");
  VideoLossPlan a(loss), b(loss);
  int dropped = 0;
  for (int i = 0; i < 1000; ++i) {
    const bool d = a.drop(1, Stream::Screen, 0, false);
    // Both plans get the same calls in the same order, so equal seeds must give equal decisions.
    EXPECT_EQ(d, b.drop(1, Stream::Screen, 0, false));
    dropped += d;
    EXPECT_FALSE(a.drop(1, Stream::Screen, 0, true));
    EXPECT_FALSE(b.drop(1, Stream::Screen, 0, true));
  }
  EXPECT_GT(dropped, 400);
  EXPECT_LT(dropped, 600);
}

}  // namespace
}  // namespace dovrin::testserver
