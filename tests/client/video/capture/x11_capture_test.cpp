// The X11 capture against a private Xvfb the test draws on.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "client/video/capture/capture.h"
#include "client/video/capture/x11/x11_system.h"
#include "runtime/log.h"
#include "tests/client/video/capture/captured_frames.h"
#include "tests/support/xvfb_server.h"

namespace dovrin::video::capture {
namespace {

using namespace std::chrono_literals;

using Frames = CapturedFrames;

int luma_at(const Frame& f, int x, int y) { return f.i420[static_cast<std::size_t>(y) * f.width + x]; }

// Studio-range luma of an 0xRRGGBB colour, as the capture's conversion computes it.
int luma_of(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return 16 + (66 * r + 129 * g + 25 * b + 128) / 256;
}

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::XvfbServer::start(3024, 1964);
    ASSERT_TRUE(started) << started.error();
    x_ = std::move(*started);
    x_->move_pointer(3000, 1950);  // out of the way of the probed areas
    // Four quadrants of known colours.
    x_->fill(0, 0, 1512, 982, kRed);
    x_->fill(1512, 0, 1512, 982, kGreen);
    x_->fill(0, 982, 1512, 982, kBlue);
    x_->fill(1512, 982, 1512, 982, kWhite);
  }

  // A capture of the main display at 30 fps into `frames`, after its first picture arrived.
  std::optional<Capture> started(Frames& frames) {
    auto sys = x11::x11_system(x_->display());
    auto target = sys->display(sys->main_display());
    if (!target) return std::nullopt;
    target_ = *target;
    auto capture = Capture::start(*target, 30, frames.sink());
    if (!capture || frames.wait(0) == nullptr) return std::nullopt;
    return std::move(*capture);
  }

  static constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
  std::unique_ptr<testing::XvfbServer> x_;
  Target target_;
};

TEST_F(X11Capture, TheScreenIsTheMainDisplayAtItsCaptureSize) {
  auto sys = x11::x11_system(x_->display());
  EXPECT_TRUE(sys->has_permission());
  EXPECT_FALSE(sys->picker_available());
  const auto found = x11::monitors(x_->display());
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().width, 3024u);
  EXPECT_EQ(found->front().height, 1964u);
  EXPECT_EQ(sys->main_display(), found->front().id);

  const auto target = sys->display(sys->main_display());
  ASSERT_TRUE(target) << target.error().message();
  EXPECT_EQ(target->size, (Size{1662, 1080}));
  EXPECT_EQ(sys->display(found->front().id + 4242).error(), CaptureError::no_display(found->front().id + 4242));
}

TEST_F(X11Capture, PicturesShowWhatIsOnScreenScaledAndAStillScreenSendsNothing) {
  auto sys = x11::x11_system(x_->display());
  auto target = sys->display(sys->main_display());
  ASSERT_TRUE(target);
  Frames frames;
  auto capture = Capture::start(*target, 30, frames.sink());
  ASSERT_TRUE(capture) << capture.error().message();

  auto first = frames.wait(0);
  ASSERT_NE(first, nullptr) << "no picture within 5 s";
  ASSERT_EQ(first->width, 1662);
  ASSERT_EQ(first->height, 1080);
  const struct {
    int x, y;
    std::uint32_t rgb;
  } probes[] = {{415, 270, kRed}, {1246, 270, kGreen}, {415, 810, kBlue}, {1246, 810, kWhite}};
  for (const auto& p : probes) EXPECT_NEAR(luma_at(*first, p.x, p.y), luma_of(p.rgb), 2) << p.x << "," << p.y;
  // Chroma of the red quadrant: V well above neutral, U below.
  const std::size_t chroma = static_cast<std::size_t>(270 / 2) * (1662 / 2) + 415 / 2;
  const std::uint8_t* u = first->i420.data() + 1662 * 1080;
  const std::uint8_t* v = u + 831 * 540;
  EXPECT_GT(v[chroma], 200);
  EXPECT_LT(u[chroma], 110);

  // Nothing changes: nothing more is sent (beyond one picture already under way).
  std::this_thread::sleep_for(400ms);
  const std::size_t still = frames.count();
  EXPECT_LE(still, 2u);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(frames.count(), still) << "a still screen sent pictures";

  x_->fill(0, 0, 1512, 982, kBlue);
  const auto changed = frames.wait(still);
  ASSERT_NE(changed, nullptr) << "a change was not captured";
  EXPECT_NEAR(luma_at(*changed, 415, 270), luma_of(kBlue), 2);
  EXPECT_GT(frames.pts.back().value, frames.pts.front().value);
  EXPECT_EQ(frames.pts.back().timescale, 1'000'000);
}

TEST_F(X11Capture, ThePointerIsDrawnIntoThePicture) {
  Frames frames;
  auto capture = started(frames);
  ASSERT_TRUE(capture);

  // Count the pixels around the red quadrant's centre that are not red.
  const auto marked = [](const Frame& f) {
    int n = 0;
    for (int y = 250; y < 290; ++y)
      for (int x = 395; x < 435; ++x) n += std::abs(luma_at(f, x, y) - luma_of(kRed)) > 8;
    return n;
  };
  EXPECT_EQ(marked(*frames.got.front()), 0);
  // A picture taken before the move can still be on its way (the screen's first damage, say): look at
  // the pictures that follow until one has the pointer.
  std::size_t next = frames.count();
  x_->move_pointer(756, 491);  // the quadrant's centre, (415, 270) once scaled
  int most = -1;
  for (auto moved = frames.wait(next); moved != nullptr && most <= 10; moved = frames.wait(++next)) {
    most = std::max(most, marked(*moved));
  }
  ASSERT_NE(most, -1) << "moving the pointer made no picture";
  EXPECT_GT(most, 10) << "no pointer in the pictures after the move";
}

// A screen no taller than a capture is taken at its own size, converted straight from the server's
// pixels with the pointer drawn in on its own.
TEST(X11CaptureAtItsOwnSize, PicturesShowTheScreenWithThePointerDrawnIn) {
  auto x = testing::XvfbServer::start(640, 480);
  ASSERT_TRUE(x) << x.error();
  constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;
  (*x)->fill(0, 0, 640, 480, kRed);
  (*x)->fill(320, 0, 320, 480, kBlue);
  (*x)->move_pointer(161, 121);  // on odd rows and columns of the red half
  auto sys = x11::x11_system((*x)->display());
  auto target = sys->display(sys->main_display());
  ASSERT_TRUE(target);
  ASSERT_EQ(target->size, (Size{640, 480}));
  Frames frames;
  auto capture = Capture::start(*target, 30, frames.sink());
  ASSERT_TRUE(capture) << capture.error().message();
  const auto first = frames.wait(0);
  ASSERT_NE(first, nullptr) << "no picture within 5 s";

  int marked = 0;
  for (int y = 101; y < 141; ++y)
    for (int x = 141; x < 181; ++x) marked += std::abs(luma_at(*first, x, y) - luma_of(kRed)) > 8;
  EXPECT_GT(marked, 10) << "no pointer in the picture";
  const struct {
    int x, y;
    std::uint32_t rgb;
  } probes[] = {{100, 400, kRed}, {60, 60, kRed}, {480, 120, kBlue}, {639, 479, kBlue}};
  for (const auto& p : probes) EXPECT_EQ(luma_at(*first, p.x, p.y), luma_of(p.rgb)) << p.x << "," << p.y;
}

TEST_F(X11Capture, AServerThatGoesAwayEndsTheCaptureAsFailed) {
  auto sys = x11::x11_system(x_->display());
  Frames frames;
  auto capture = started(frames);
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->ended(), std::nullopt);

  log::CaptureSink logs;
  x_->stop();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!capture->ended() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(capture->ended(), Ended::failed("X11 capture: the X server connection was lost"));
  EXPECT_EQ(logs.with_message("screen capture ended").size(), 1u);

  // A target of a server that is gone does not start.
  const auto again = Capture::start(target_, 30, frames.sink());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, CaptureError::Kind::X11);
  EXPECT_FALSE(sys->has_permission());
}

}  // namespace
}  // namespace dovrin::video::capture
