#include "tools/testserver/video_frames.h"

#include <gtest/gtest.h>

namespace dovrin::testserver {
namespace {

using proto::control::Stream;

// Each receiver counts a frame once, at its first datagram; resends (also of an older frame, after a
// newer one began) and further fragments count nothing; streams and senders count apart.
TEST(VideoFrameTally, AFrameCountsOnceForEachReceiverAtItsFirstDatagram) {
  VideoFrameTally tally;
  struct Sent {
    std::uint32_t sender;
    Stream stream;
    std::uint16_t frame;
    bool resend;
    std::uint32_t receiver;
  };
  for (const Sent& s : std::initializer_list<Sent>{{1, Stream::Screen, 0, false, 7},
                                                   {1, Stream::Screen, 0, false, 7},  // two fragments of frame 0
                                                   {1, Stream::Screen, 0, false, 8},  // the other receiver
                                                   {1, Stream::Screen, 1, false, 7},
                                                   {1, Stream::Screen, 0, true, 7},  // a late resend of frame 0
                                                   {1, Stream::Screen, 1, false, 7},
                                                   {1, Stream::Camera, 1, false, 7},
                                                   {2, Stream::Screen, 1, false, 7},
                                                   {1, Stream::Screen, 65535, false, 7},
                                                   {1, Stream::Screen, 0, false, 7}})  // the frame number wrapped
    tally.sent(s.sender, s.stream, s.frame, s.resend, s.receiver);
  const std::map<VideoFrameTally::Key, std::uint64_t> want{{{1, Stream::Screen, 7}, 4},
                                                           {{1, Stream::Screen, 8}, 1},
                                                           {{1, Stream::Camera, 7}, 1},
                                                           {{2, Stream::Screen, 7}, 1}};
  EXPECT_EQ(tally.frames(), want);
  // The first and the last frame each receiver was sent (the last is 0 again after the wrap); a resend
  // is neither.
  using Numbers = std::pair<std::uint16_t, std::uint16_t>;
  const std::map<VideoFrameTally::Key, Numbers> numbers{{{1, Stream::Screen, 7}, {0, 0}},
                                                        {{1, Stream::Screen, 8}, {0, 0}},
                                                        {{1, Stream::Camera, 7}, {1, 1}},
                                                        {{2, Stream::Screen, 7}, {1, 1}}};
  EXPECT_EQ(tally.numbers(), numbers);
}

}  // namespace
}  // namespace dovrin::testserver
