// The backend's screen and camera starters over the real capture (a private Xvfb) and the synthetic
// cameras, with a session sender whose video thread is not running (frames go nowhere).

#include <gtest/gtest.h>

#include <condition_variable>

#include "appcore/media/system_camera.h"
#include "appcore/media/system_screen.h"
#include "client/session/loop.h"
#include "client/video/camera/synthetic_cameras.h"
#include "client/video/capture/system.h"
#include "client/video/capture/x11/x11_system.h"
#include "tests/support/xvfb_server.h"

namespace dovrin::appcore::media {
namespace {

using namespace std::chrono_literals;

// The receiving end of the command channel is destroyed on return, so nothing ever takes a command
// from the sender. That suffices where a starter merely needs a sender to hold.
session::SessionSender idle_sender() {
  auto [tx, rx] = rt::bounded<session::SessionCmd>(1);
  return session::SessionSender(std::move(tx), std::make_shared<session::VideoSlot>(),
                                std::make_shared<video::LtrLink>());
}

// Hands a value from a callback, on whatever thread it runs, to the waiting test. A second set()
// replaces the first value.
template <typename T>
struct Once {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<T> value;
  void set(T v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
    cv.notify_all();
  }
  // Gives up after five seconds and then returns nullopt, so a callback that never comes fails the
  // test instead of hanging it. The predicate also covers a value that was set before the wait
  // began. The value is copied out, so T must be copyable.
  std::optional<T> wait() {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 5s, [&] { return value.has_value(); });
    return value;
  }
};

TEST(SystemScreen, ThePickedDisplayStartsAShareAndItsEndIsReported) {
  auto x = testing::XvfbServer::start(1280, 720);
  ASSERT_TRUE(x) << x.error();
  // The picker and the starter below get no capture system as an argument; they use the one
  // installed here, so this has to come first.
  video::capture::set_system(video::capture::x11::x11_system((*x)->display()));
  Once<screen::PickOutcome> outcome;
  screen_picker()([&](screen::PickOutcome o) { outcome.set(std::move(o)); });
  const auto got = outcome.wait();
  ASSERT_TRUE(got);
  // Points into got, which must therefore outlive each use of target. It is null if the outcome
  // holds the failure text instead.
  const auto* target = std::get_if<screen::Target>(&*got);
  ASSERT_NE(target, nullptr);

  const auto start = screen_share_starter();
  auto share = start(*target, 30, idle_sender());
  ASSERT_TRUE(share) << share.error();
  EXPECT_EQ((*share)->ended(), std::nullopt);
  EXPECT_EQ(start(*target, 30, idle_sender()).error(), "nothing was picked to share") << "a choice starts one share";

  (*x)->stop();
  // The outer optional tells whether the share has ended, the inner one carries the reason, if
  // there is one. The loop tests the outer level and polls up to 500 times at 10 ms, about five
  // seconds, since the lost connection is noticed some time after the server stops.
  std::optional<std::optional<std::string>> ended;
  for (int i = 0; i < 500 && !ended; ++i) {
    std::this_thread::sleep_for(10ms);
    ended = (*share)->ended();
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, std::optional<std::string>("X11 capture: the X server connection was lost"));
  video::capture::set_system(nullptr);
}

TEST(SystemScreen, WithoutAnyDisplayThePickFailsWithTheReason) {
  video::capture::set_system(video::capture::no_capture_system());
  Once<screen::PickOutcome> outcome;
  screen_picker()([&](screen::PickOutcome o) { outcome.set(std::move(o)); });
  const auto got = outcome.wait();
  ASSERT_TRUE(got);
  // A failed pick arrives through the same callback as a choice, as the string alternative of the
  // outcome.
  ASSERT_TRUE(std::holds_alternative<std::string>(*got));
  EXPECT_EQ(std::get<std::string>(*got), video::capture::CaptureError::not_allowed().message());
  video::capture::set_system(nullptr);
}

TEST(SystemCamera, TheDefaultCameraFeedsThePreviewUntilForwardingStops) {
  auto control = std::make_shared<video::camera::SyntheticControl>();
  auto cameras = std::make_shared<video::camera::SyntheticCameras>(control);
  const auto listed = camera_lister(cameras)();
  EXPECT_EQ(listed.access, 3);
  ASSERT_EQ(listed.cameras.size(), 2u);
  EXPECT_TRUE(listed.cameras[0].built_in);

  // The sink refers to this mutex and vector, which are declared before the capture and so outlive
  // it. The mutex is needed because frames may arrive on another thread than the test's.
  std::mutex mutex;
  std::vector<std::pair<std::uint32_t, bool>> previewed;  // user id, key frame
  auto sink =
      std::make_shared<const std::function<bool(std::uint32_t, proto::control::Stream, video::reassemble::Frame &&)>>(
          [&](std::uint32_t user, proto::control::Stream, video::reassemble::Frame&& f) {
            std::lock_guard lock(mutex);
            previewed.emplace_back(user, f.key);
            return true;
          });
  // The 7 is the user id that the sink must get back with each previewed frame.
  camera::StartRequest request{
      .device = std::nullopt, .quality = proto::control::Quality::Sd, .preview = camera::Preview{7, sink}};
  auto capture = camera_starter(cameras)(std::move(request), idle_sender());
  ASSERT_TRUE(capture) << capture.error();
  control->allow_frames(3);
  ASSERT_TRUE(control->wait_delivered(3));
  {
    // This inner scope releases the lock before more frames are let through, because a frame that
    // reached the sink would block on the same mutex.
    std::lock_guard lock(mutex);
    ASSERT_EQ(previewed.size(), 3u);
    EXPECT_EQ(previewed[0], (std::pair<std::uint32_t, bool>{7, true}));
  }
  (*capture)->stop_forwarding();
  control->allow_frames(2);
  // The count is a running total: 3 frames before the stop and 2 after it make 5. Waiting for them
  // proves that the camera went on delivering, so an unchanged preview count is due to the stop.
  ASSERT_TRUE(control->wait_delivered(5));
  std::lock_guard lock(mutex);
  EXPECT_EQ(previewed.size(), 3u) << "frames passed after the stop";
}

TEST(SystemCamera, AccessRefusedListsNothingAndAStartFailureIsItsText) {
  auto control = std::make_shared<video::camera::SyntheticControl>();
  auto cameras = std::make_shared<video::camera::SyntheticCameras>(control);
  camera::StartRequest unknown{
      .device = std::string("usb-gone"), .quality = proto::control::Quality::Hd, .preview = {}};
  // Runs before the permission is changed below, so the failure comes from the unknown device id
  // and not from refused access.
  EXPECT_EQ(camera_starter(cameras)(std::move(unknown), idle_sender()).error(), "no camera with id usb-gone");
  control->permission = 2;
  const auto listed = camera_lister(cameras)();
  EXPECT_EQ(listed.access, 2);
  EXPECT_TRUE(listed.cameras.empty());
}

}  // namespace
}  // namespace dovrin::appcore::media
