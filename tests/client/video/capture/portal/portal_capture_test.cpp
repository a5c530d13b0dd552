// Screen capture through a screen-cast portal: a scripted portal on a private session bus, a private
// PipeWire with WirePlumber, and a GStreamer video source as the granted screen.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "client/video/capture/capture.h"
#include "client/video/capture/picker.h"
#include "client/video/capture/portal/portal_system.h"
#include "client/video/decode/h264_decoder.h"
#include "client/video/share/screen_share.h"
#include "tests/client/video/capture/captured_frames.h"
#include "tests/support/screencast_stack.h"

namespace dovrin::video::capture {
namespace {

using namespace std::chrono_literals;
using testing::ScreenCastStack;

using Frames = CapturedFrames;

// Stack options changed by `set` from the defaults.
template <typename Set>
ScreenCastStack::Options with(Set set) {
  ScreenCastStack::Options options;
  set(options);
  return options;
}

// Studio-range luma of an 0xRRGGBB colour. For 0x2080E0 the weighted sum with rounding is 24352,
// which divided by 256 gives 95, and adding 16 makes 111.
int luma_of(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return 16 + (66 * r + 129 * g + 25 * b + 128) / 256;
}

class PortalCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (auto lacking = ScreenCastStack::missing()) GTEST_SKIP() << *lacking;
  }

  // Starts the stack with `options`; the test fails when it cannot.
  bool start(ScreenCastStack::Options options) {
    auto started = ScreenCastStack::start(options);
    if (!started) {
      ADD_FAILURE() << started.error();
      return false;
    }
    // A test may start a second stack: this drops the previous one, and system_ is built again for
    // the new bus address. The time limit is read here too, so a test that shortens within_ must
    // do it before starting.
    stack_ = std::move(*started);
    system_ = portal::portal_system({stack_->bus_address(), within_});
    return true;
  }

  // What the portal's picker answered a pick, waited for `limit` at most.
  std::optional<PickAnswer> pick(std::chrono::milliseconds limit = 30s) {
    // Shared with the callback, so an answer that comes after the wait has given up still finds a
    // live promise.
    auto promise = std::make_shared<std::promise<PickAnswer>>();
    auto answered = promise->get_future();
    capture::pick(*system_, [promise](PickAnswer a) { promise->set_value(std::move(a)); });
    if (answered.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return answered.get();
  }

  // A target picked through the portal (the test fails without one).
  std::optional<Target> picked() {
    auto answer = pick();
    if (!answer) {
      ADD_FAILURE() << "the pick was not answered" << stack_->logs();
      return std::nullopt;
    }
    if (auto* text = std::get_if<std::string>(&*answer)) ADD_FAILURE() << *text << stack_->logs();
    // A cancelled pick is neither text nor target: it yields no value and records no failure here,
    // leaving that to the caller's check.
    if (auto* target = std::get_if<Target>(&*answer)) return std::move(*target);
    return std::nullopt;
  }

  // A capture of a target picked through the portal, after its first picture (the test fails without).
  std::optional<Capture> running(Frames& frames) {
    auto target = picked();
    if (!target) return std::nullopt;
    // The sink keeps a reference to frames, so the caller must let frames outlive the returned
    // capture.
    auto capture = Capture::start(*target, 30, frames.sink());
    if (!capture) {
      ADD_FAILURE() << capture.error().message() << stack_->logs();
      return std::nullopt;
    }
    if (!frames.wait(0)) {
      ADD_FAILURE() << "no picture came" << stack_->logs();
      return std::nullopt;
    }
    return std::move(*capture);
  }

  // Generous where the bound is not what a test checks: a loaded machine starts streams slowly.
  std::chrono::milliseconds within_ = 15s;
  // Declared before system_ so that the fixture releases the system first, while the session bus
  // it talks to is still running.
  std::unique_ptr<ScreenCastStack> stack_;
  std::shared_ptr<System> system_;
};

TEST_F(PortalCapture, AShareThroughThePortalDecodesAtItsCaptureSize) {
  ASSERT_TRUE(start(with([](auto& o) { o.width = 1920, o.height = 1200, o.rgb = 0x2080E0; })));
  EXPECT_TRUE(portal::available({stack_->bus_address(), within_}));
  EXPECT_TRUE(system_->picker_available());
  EXPECT_TRUE(system_->has_permission());

  auto target = picked();
  ASSERT_TRUE(target);
  // 1200 rows shrink to 1080, a factor of 0.9, which takes 1920 columns to 1728.
  EXPECT_EQ(target->size, (Size{1728, 1080}));
  const auto select = stack_->portal().wait_for("select ", 1s);
  ASSERT_TRUE(select);
  EXPECT_NE(select->find("\"cursor_mode\": 2"), std::string::npos) << "the pointer drawn in: " << *select;
  EXPECT_NE(select->find("\"multiple\": false"), std::string::npos) << *select;

  struct Sent {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<OutFrame> frames;
  } sent;
  {
    auto share = ScreenShare::start(*target, 30, [&sent](OutFrame f) {
      std::lock_guard lock(sent.mutex);
      sent.frames.push_back(std::move(f));
      sent.arrived.notify_all();
      return true;
    });
    ASSERT_TRUE(share) << share.error().message() << stack_->logs();
    // Declared after share and therefore released before share is destroyed, so a callback still
    // under way can take the mutex and finish. Once the block ends, the frames are read without
    // locking.
    std::unique_lock lock(sent.mutex);
    ASSERT_TRUE(sent.arrived.wait_for(lock, 15s, [&] { return sent.frames.size() >= 3; })) << stack_->logs();
  }
  const OutFrame first = sent.frames.front();
  ASSERT_TRUE(first.key);
  ASSERT_TRUE(first.parameter_sets);
  // The decoder starts from the first frame alone, so that frame has to be a key frame and carry
  // the parameter sets.
  auto decoder = H264Decoder::open(*first.parameter_sets);
  ASSERT_TRUE(decoder);
  const auto shown = decoder->decode(first.data);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 1728);
  EXPECT_EQ(shown->height, 1080);
  // Samples the centre of the picture, row 540 and column 864. The tolerance of 6 allows for
  // scaling and lossy encoding.
  EXPECT_NEAR(shown->planes[0][540 * shown->strides[0] + 864], luma_of(0x2080E0), 6) << "the source's colour";

  // With the share already gone, this target is the last holder of the portal session, and letting
  // go of it must close the session.
  target.reset();
  EXPECT_TRUE(stack_->portal().wait_for("session-closed", 15s)) << "the session is closed with its last user";
}

TEST_F(PortalCapture, PicturesKeepComingAfterASlowOne) {
  // A consumer that takes long over a picture (a loaded machine's encoder) must not keep the source's
  // buffers meanwhile: a source out of buffers produces nothing, and nothing would return them.
  ASSERT_TRUE(start({}));
  auto target = picked();
  ASSERT_TRUE(target);
  Frames frames;
  auto sink = frames.sink();
  bool first = true;
  auto capture = Capture::start(*target, 30, [&](std::shared_ptr<const Frame> f, MediaTime t) {
    // The exchange yields true a single time, so just the first picture is held up for a second.
    if (std::exchange(first, false)) std::this_thread::sleep_for(1s);
    sink(std::move(f), t);
  });
  ASSERT_TRUE(capture) << capture.error().message();
  // Frames are numbered from 0, so this waits for the sixth picture, well beyond the slow one.
  EXPECT_TRUE(frames.wait(5, 15s)) << frames.count() << " pictures" << stack_->logs();
}

TEST_F(PortalCapture, SourcesInOtherByteOrdersKeepTheirColours) {
  for (const char* format : {"RGBx", "xRGB"}) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(start(with([&](auto& o) { o.width = 640, o.height = 480, o.rgb = 0xE02040, o.format = format; })));
    std::shared_ptr<const Frame> frame;
    {
      Frames frames;
      // The returned capture is a temporary and ends with this statement, before frames goes out
      // of scope. The picture survives because it is held by shared pointer.
      ASSERT_TRUE(running(frames));
      frame = frames.wait(0);
    }
    ASSERT_EQ(frame->width, 640);
    ASSERT_EQ(frame->height, 480);
    EXPECT_NEAR(frame->i420[240 * 640 + 320], luma_of(0xE02040), 2);
    // I420 stores 640 * 480 luma bytes, then a 320x240 U plane, then V. This is the centre of the
    // U plane, and V lies 320 * 240 bytes further on. For 0xE02040 the usual integer conversion
    // gives about 114 for U and 210 for V.
    const std::size_t u = 640 * 480 + 120 * 320 + 160;
    EXPECT_GT(frame->i420[u + 320 * 240], 180) << "V of a red colour";
    EXPECT_LT(frame->i420[u], 128) << "U of a colour with little blue";
    stack_.reset();
  }
}

TEST_F(PortalCapture, ThePickerAnswersCancelAndFailureWithTheirOutcomes) {
  ASSERT_TRUE(start(with([](auto& o) { o.start_response = 1; })));
  auto cancelled = pick();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(std::holds_alternative<Cancelled>(*cancelled));
  EXPECT_TRUE(stack_->portal().wait_for("session-closed", 15s)) << "the unused session is closed";

  ASSERT_TRUE(start(with([](auto& o) { o.start_response = 2; })));
  auto failed = pick();
  ASSERT_TRUE(failed);
  EXPECT_EQ(std::get<std::string>(*failed), "screen-cast portal: the share picker failed (response 2)");
}

TEST_F(PortalCapture, APortalThatDoesNotAnswerIsReportedWithinTheBound) {
  within_ = 1s;
  for (const char* silent : {"CreateSession", "SelectSources"}) {
    SCOPED_TRACE(silent);
    ASSERT_TRUE(start(with([&](auto& o) { o.silent = silent; })));
    // Longer than the one-second limit set above, so a portal wait without a limit shows up as a
    // missing answer instead of blocking the test.
    auto answer = pick(5s);
    ASSERT_TRUE(answer) << "the wait is bounded";
    EXPECT_EQ(std::get<std::string>(*answer), "the screen-cast portal did not answer");
    EXPECT_TRUE(stack_->portal().wait_for("request-closed", 10s)) << "the unanswered request is closed";
  }
}

TEST_F(PortalCapture, ClosingThePickerWithdrawsTheRequestAndTheSession) {
  ASSERT_TRUE(start(with([](auto& o) { o.silent = "Start"; })));
  bool called = false;
  // The callback refers to a local and stays in the waiting slot after the picker closes, so it
  // has to be answered before this test returns.
  capture::pick(*system_, [&called](PickAnswer) { called = true; });
  ASSERT_TRUE(stack_->portal().wait_for("call Start", 15s)) << stack_->logs();
  system_->close_picker();
  EXPECT_TRUE(stack_->portal().wait_for("request-closed", 15s)) << stack_->portal().transcript();
  EXPECT_TRUE(stack_->portal().wait_for("session-closed", 15s)) << stack_->portal().transcript();
  EXPECT_FALSE(called) << "the request that waits keeps its slot";
  // The next pick answers the one left waiting.
  capture::pick(*system_, [](PickAnswer) {});
  system_->close_picker();
  EXPECT_TRUE(called);
}

TEST_F(PortalCapture, TheDesktopClosingTheSessionEndsTheCaptureByTheUser) {
  ASSERT_TRUE(start({}));
  Frames frames;
  auto capture = running(frames);
  ASSERT_TRUE(capture);
  // The second picture shows that the stream is really running before the session is closed.
  ASSERT_TRUE(frames.wait(1, 15s)) << stack_->logs();
  EXPECT_FALSE(capture->ended());

  stack_->portal().send("close");
  // The end is noticed on another thread and offers nothing to wait on here, so it is polled up to
  // a deadline.
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (!capture->ended() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(capture->ended(), Ended::by_user());
  const std::size_t at_end = frames.count();
  // At 30 fps about six more pictures would arrive in this time if the capture still delivered
  // them.
  std::this_thread::sleep_for(200ms);  // the 30 fps source runs on
  EXPECT_EQ(frames.count(), at_end) << "no picture after the end";
}

TEST_F(PortalCapture, ThePortalLeavingTheBusEndsTheCaptureAsFailed) {
  ASSERT_TRUE(start({}));
  Frames frames;
  auto capture = running(frames);
  ASSERT_TRUE(capture);

  stack_->portal().send("quit");
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (!capture->ended() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  // Losing the portal itself must read as a failure, unlike a session closed from the desktop. If
  // the deadline passes first, there is no end value and the comparison fails.
  EXPECT_EQ(capture->ended(), Ended::failed("screen-cast portal: the portal left the session bus"));
}

}  // namespace
}  // namespace dovrin::video::capture
