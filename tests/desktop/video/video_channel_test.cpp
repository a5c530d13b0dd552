#include "desktop/video/video_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/shell/channel.h"
#include "tests/desktop/video/page_channel.h"
#include "desktop/video/frame_message.h"
#include "runtime/log.h"

namespace dovrin::desktop::video {
namespace {

using proto::control::Stream;
using Bytes = std::vector<std::uint8_t>;

using Page = testing::PageChannel;

::dovrin::video::reassemble::Frame frame(std::uint32_t ts = 1, bool key = false) {
  ::dovrin::video::reassemble::Frame f;
  f.data = {0, 0, 0, 1, 0x41};
  f.ts = ts;
  f.key = key;
  return f;
}

TEST(VideoChannel, FramesGoToTheOwnWindowOnlyWhileItHasAChannel) {
  VideoChannel video;
  // Nobody subscribed: nothing takes a frame.
  EXPECT_FALSE(video.deliver(1, Stream::Camera, frame()));
  EXPECT_FALSE(video.deliver(1, Stream::Screen, frame()));

  Page main("main"), compact("compact"), screen("screen");
  video.video_frames("main", main.channel);
  // The compact window named its cameras but has no channel yet: cameras stay on main.
  const std::uint32_t wanted[] = {1};
  video.video_cameras("compact", wanted);
  EXPECT_EQ(video.route(1, Stream::Camera).label, "main");
  EXPECT_TRUE(video.deliver(1, Stream::Camera, frame(11)));
  EXPECT_EQ(main.messages().size(), 1u);

  video.video_frames("compact", compact.channel);
  video.video_frames("screen", screen.channel);
  EXPECT_TRUE(video.deliver(2, Stream::Camera, frame(12)));
  EXPECT_TRUE(video.deliver(3, Stream::Screen, frame(13)));
  EXPECT_TRUE(main.messages().empty());
  EXPECT_EQ(compact.messages().size(), 1u);
  EXPECT_EQ(screen.messages().size(), 1u);

  // Closed windows drop out; the main window's entry stays whatever is asked.
  video.remove("screen");
  video.remove("compact");
  video.remove("main");
  EXPECT_TRUE(video.deliver(3, Stream::Screen, frame(14)));
  EXPECT_TRUE(video.deliver(2, Stream::Camera, frame(15)));
  EXPECT_EQ(main.messages().size(), 2u);
  EXPECT_TRUE(screen.messages().empty());
  EXPECT_TRUE(compact.messages().empty());
}

TEST(VideoChannel, TheCameraSetNarrowsWhatTheChosenWindowWants) {
  VideoChannel video;
  Page main("main"), compact("compact");
  video.video_frames("main", main.channel);
  video.video_frames("compact", compact.channel);

  // An empty set wants no camera: taken, nothing sent anywhere.
  video.video_cameras("compact", std::span<const std::uint32_t>());
  EXPECT_TRUE(video.deliver(4, Stream::Camera, frame()));
  EXPECT_TRUE(compact.messages().empty());
  EXPECT_TRUE(main.messages().empty());

  // Duplicates collapse; the set keeps the channel it found.
  const std::uint32_t users[] = {4, 4, 9};
  video.video_cameras("compact", users);
  for (std::uint32_t user : {4u, 5u, 9u}) EXPECT_TRUE(video.deliver(user, Stream::Camera, frame(user)));
  auto got = compact.messages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0][3], 4);
  EXPECT_EQ(got[1][3], 9);

  // The camera set never filters screen frames.
  video.video_cameras("main", std::span<const std::uint32_t>());
  EXPECT_TRUE(video.deliver(5, Stream::Screen, frame()));
  EXPECT_EQ(main.messages().size(), 1u);

  // A new subscription starts over with every camera wanted.
  Page reloaded("compact");
  video.video_frames("compact", reloaded.channel);
  EXPECT_TRUE(video.deliver(5, Stream::Camera, frame()));
  EXPECT_EQ(reloaded.messages().size(), 1u);
  EXPECT_TRUE(compact.messages().empty());
}

TEST(VideoChannel, AFailedSendIsLoggedAndAnswersFalse) {
  log::CaptureSink capture;
  VideoChannel video;
  Page main("main");
  video.video_frames("main", main.channel);
  for (std::size_t i = 0; i < shell::Channel::kMaxMessages; ++i) ASSERT_TRUE(video.deliver(1, Stream::Camera, frame()));
  EXPECT_FALSE(video.deliver(1, Stream::Camera, frame()));
  main.channel->close();
  EXPECT_FALSE(video.deliver(1, Stream::Screen, frame()));

  auto full = capture.with_message("video frame to the UI: the channel is full");
  auto closed = capture.with_message("video frame to the UI: the channel is closed");
  ASSERT_EQ(full.size(), 1u);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(full[0].level, log::Level::Warn);
  EXPECT_EQ(full[0].target, "dovrin_desktop::video");
}

TEST(VideoChannel, TheSinkSendsTheFrameMessageByteForByte) {
  VideoChannel video;
  Page main("main");
  video.video_frames("main", main.channel);
  session::FrameSink sink = video.sink();
  ::dovrin::video::reassemble::Frame f;
  f.data = {0x00, 0x00, 0x00, 0x01, 0x65};
  f.parameter_sets = Bytes{0x01, 0x64, 0x00};
  f.ts = 90000;
  f.key = true;
  f.frame = 77;
  // From another thread, as the session's video thread calls it.
  bool taken = false;
  std::thread([&] { taken = (*sink)(7, Stream::Camera, std::move(f)); }).join();
  EXPECT_TRUE(taken);
  const auto got = main.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Bytes{0x00, 0x00, 0x00, 0x07, 0x00, 0x01, 0x5F, 0x90, 0x01, 0x01,
                           0x00, 0x03, 0x01, 0x64, 0x00, 0x00, 0x00, 0x00, 0x01, 0x65}));
}

// Native video that shows user 5's camera in the compact window, and remembers what it was asked.
class TileOfFive final : public NativeVideo {
 public:
  void reset(std::string_view label) override { calls.push_back("reset " + std::string(label)); }
  std::optional<bool> frame(std::string_view label, std::uint32_t user,
                            ::dovrin::video::reassemble::Frame& f) override {
    calls.push_back("frame " + std::string(label) + " " + std::to_string(user));
    if (label != "compact" || user != 5) return std::nullopt;
    f.data.clear();
    return f.key;
  }
  std::vector<std::string> calls;
};

TEST(VideoChannel, CameraFramesMeetNativeVideoFirstAndScreenFramesNever) {
  auto native = std::make_shared<TileOfFive>();
  VideoChannel video(native);
  Page compact("compact");
  video.video_frames("compact", compact.channel);
  EXPECT_TRUE(video.deliver(5, Stream::Camera, frame(1, true)));
  EXPECT_FALSE(video.deliver(5, Stream::Camera, frame(2, false)));  // the tile's decoder refused it
  EXPECT_TRUE(video.deliver(6, Stream::Camera, frame(3)));
  EXPECT_FALSE(video.deliver(5, Stream::Screen, frame(4)));  // no screen window, no main channel
  EXPECT_EQ(native->calls, (std::vector<std::string>{"reset compact", "frame main 5", "frame compact 5", "frame main 5",
                                                     "frame compact 5", "frame main 6", "frame compact 6"}));
  const auto got = compact.messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][3], 6);
}

// Native video with a tile of user 3 in the main window, counting the frames it took whole.
class MainTileOfThree final : public NativeVideo {
 public:
  void reset(std::string_view) override {}
  std::optional<bool> frame(std::string_view label, std::uint32_t user,
                            ::dovrin::video::reassemble::Frame& f) override {
    if (label != "main" || user != 3) return std::nullopt;
    if (f.data == video::frame().data) ++taken;
    f.data.clear();
    return true;
  }
  int taken = 0;
};

// A main window left in view beside a compact window the mini logic opened goes on showing its cameras:
// each of its native tiles and each camera its page names get the frames the compact window gets too.
TEST(VideoChannel, WhileTheCompactWindowHasTheCamerasTheMainWindowKeepsThoseItShows) {
  auto native = std::make_shared<MainTileOfThree>();
  VideoChannel video(native);
  Page main("main"), compact("compact");
  video.video_frames("main", main.channel);
  video.video_frames("compact", compact.channel);
  const std::uint32_t named[] = {4};
  video.video_cameras("main", named);
  for (std::uint32_t user : {3u, 4u, 5u}) EXPECT_TRUE(video.deliver(user, Stream::Camera, frame(user)));
  EXPECT_EQ(native->taken, 1);  // the main window's tile of 3
  const auto mains = main.messages();
  ASSERT_EQ(mains.size(), 1u);  // the camera its page names
  EXPECT_EQ(mains[0][3], 4);
  const auto compacts = compact.messages();
  ASSERT_EQ(compacts.size(), 3u);  // the compact window gets them all, whole
  for (const Bytes& m : compacts) EXPECT_EQ(std::vector<std::uint8_t>(m.end() - 5, m.end()), frame().data);

  // A main window that names no cameras (hidden behind a compact window the user opened) gets none.
  video.video_cameras("main", std::span<const std::uint32_t>());
  EXPECT_TRUE(video.deliver(4, Stream::Camera, frame(4)));
  EXPECT_EQ(main.messages().size(), 0u);
}

}  // namespace
}  // namespace dovrin::desktop::video
