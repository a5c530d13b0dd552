/*
 * Drives a screen share from captured picture to outgoing frame, mostly with a hand-fed source, a
 * scripted encoder and a manual clock. A picture passed to FakeSource::push goes through the
 * share's callback into the encoder and ends up in Sent on the calling thread, so those tests can
 * check results right after a push. The repeat pass is tested directly on share::Shared, where the
 * test decides when it runs. The last test uses an Xvfb display, real encoding and real threads,
 * so it waits for frames and reads them under the lock.
 */
#include "client/video/share/screen_share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <limits>

#include "client/video/capture/x11/x11_system.h"
#include "client/video/decode/h264_decoder.h"
#include "runtime/log.h"
#include "tests/client/video/fake_encoder_backend.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/threads.h"

namespace dovrin::video {
namespace {

using namespace std::chrono_literals;
using capture::Frame;

// A capture source the test feeds by hand.
struct FakeSource final : capture::Source {
  struct Stream final : capture::Stream {
    explicit Stream(FakeSource& s) : source(s) {}
    ~Stream() override {
      // The process's thread list is read while the stream is being destroyed, which is the one
      // moment that shows whether the repeat thread still runs when the capture stops.
      const auto names = rt::process_thread_names();
      source.repeat_ran_at_stop = std::ranges::find(names, "share-repeat") != names.end();
      source.on_frame = nullptr;
    }
    FakeSource& source;
  };

  std::expected<std::unique_ptr<capture::Stream>, capture::CaptureError> start(
      capture::Size, std::uint8_t, capture::FrameFn fn, std::shared_ptr<capture::EndedSlot> slot) override {
    if (fail) return std::unexpected(*fail);
    on_frame = std::move(fn);
    // The slot is shared with the share, so a test can report the end of the capture through it as
    // a real source would.
    ended = std::move(slot);
    return std::make_unique<Stream>(*this);
  }
  std::string describe() const override { return "fake"; }

  // Needs a live Stream: on_frame is empty before start and again after the stream's destructor.
  void push(std::int64_t micros) { on_frame(Frame::make(16, 16), MediaTime{micros, 1'000'000}); }

  std::optional<capture::CaptureError> fail;
  capture::FrameFn on_frame;
  std::shared_ptr<capture::EndedSlot> ended;
  bool repeat_ran_at_stop = false;
};

struct Sent {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<OutFrame> frames;
  // The returned function keeps a pointer to this object, so a Sent has to outlive the share that
  // sends into it.
  FrameSend send() {
    return [this](OutFrame f) {
      std::lock_guard lock(mutex);
      frames.push_back(std::move(f));
      arrived.notify_all();
      return true;
    };
  }
  bool wait(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The predicate covers frames that arrived before the call as well as spurious wake-ups, and
    // the result tells whether n was reached within the limit.
    return arrived.wait_for(lock, limit, [&] { return frames.size() >= n; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

TEST(ShareTime, ARepeatMovesThePresentationTimeOnInItsOwnScale) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    MediaTime pts;
    rt::Duration elapsed;
    MediaTime want;
  };
  const Case cases[] = {
      {{5'000'000, 1'000'000}, 250ms, {5'250'000, 1'000'000}},
      {{100, 90'000}, 1s, {90'100, 90'000}},
      {{100, 600}, 0ms, {101, 600}},                   // at least one tick
      {{7, 0}, 3s, {10, 0}},                           // a scale below 1 counts as 1
      {{kMax - 5, 1'000'000}, 1s, {kMax, 1'000'000}},  // saturates
  };
  for (const auto& c : cases) {
    // The elapsed time is converted to ticks of the timestamp's own scale: 250 ms at 1,000,000
    // adds 250,000, and 1 s at 90,000 adds 90,000. The returned scale is the one given, even the 0
    // that counts as 1 in the calculation.
    const MediaTime got = share::advance(c.pts, c.elapsed);
    EXPECT_EQ(got.value, c.want.value) << c.pts.value << "/" << c.pts.timescale;
    EXPECT_EQ(got.timescale, c.want.timescale);
  }
}

class FakeShare : public ::testing::Test {
 protected:
  std::expected<ScreenShare, ShareError> start(std::uint8_t fps = 30) {
    return ScreenShare::start(capture::Target{source_, {16, 16}}, fps, sent_.send(), test::fake_factory(script_),
                              clock_);
  }
  std::shared_ptr<FakeSource> source_ = std::make_shared<FakeSource>();
  // The encoder reads the script while it runs, so a test can change encode_status after the share
  // has started.
  test::FakeBackendScript script_;
  // No test of this fixture advances the clock, so a picture never reaches the age of 100 ms and
  // the repeat thread adds no frames to those a test counts.
  rt::ManualClock clock_;
  Sent sent_;
};

TEST_F(FakeShare, TheBitRateFollowsTheFrameRate) {
  // 59 and 60 pin the border: from 60 fps on the rate is 10 Mbit/s, below it 6 Mbit/s.
  for (const auto& [fps, rate] : {std::pair{60, 10'000'000}, {120, 10'000'000}, {59, 6'000'000}, {30, 6'000'000}}) {
    // Without this the search below would find the bit rate left by the previous round.
    script_.properties.clear();
    auto share = start(static_cast<std::uint8_t>(fps));
    ASSERT_TRUE(share);
    const auto average = std::ranges::find_if(script_.properties, [](const encode::Property& p) {
      return std::holds_alternative<encode::AverageBitRate>(p);
    });
    ASSERT_NE(average, script_.properties.end());
    EXPECT_EQ(std::get<encode::AverageBitRate>(*average).bits_per_second, rate) << fps;
  }
}

TEST_F(FakeShare, StartFailuresNameTheEncoderOrTheCapture) {
  // Both statuses carry the same code, so the expected error is the same whichever of them start
  // reports.
  script_.low_latency_status = script_.plain_status = -3;
  auto no_encoder = start();
  ASSERT_FALSE(no_encoder);
  EXPECT_EQ(no_encoder.error(), ShareError{EncodeError::create(-3)});

  // The encoder has to work again here, so that the capture is the only thing left to fail.
  script_.low_latency_status = script_.plain_status = 0;
  source_->fail = capture::CaptureError::x11("no X server answers at :9");
  auto no_capture = start();
  ASSERT_FALSE(no_capture);
  EXPECT_EQ(no_capture.error().message(), "X11 capture: no X server answers at :9");
}

TEST_F(FakeShare, FramesGoOutAsScreenFramesTheFirstAKeyFrame) {
  auto share = start();
  ASSERT_TRUE(share);
  source_->push(0);
  source_->push(33'334);
  ASSERT_EQ(sent_.count(), 2u);
  EXPECT_TRUE(sent_.frames[0].key);
  EXPECT_TRUE(sent_.frames[0].parameter_sets);
  EXPECT_FALSE(sent_.frames[1].key);
  // 33,334 µs on the 90 kHz clock are 3000.06 ticks, sent as 3000.
  EXPECT_EQ(sent_.frames[1].ts, 3000u);
  for (const auto& f : sent_.frames) {
    EXPECT_EQ(f.ltr_token, std::nullopt);
    EXPECT_FALSE(f.ltr);
  }
}

TEST_F(FakeShare, EncodeFailuresAreCountedAndTheShareGoesOn) {
  log::CaptureSink logs;
  auto share = start();
  ASSERT_TRUE(share);
  // Set after the start, so the encoder opens normally and only the encoding of pictures fails.
  script_.encode_status = -1;
  for (int n = 0; n < 100; ++n) source_->push(n * 33'333);
  EXPECT_EQ(share->errors(), 100u);
  const auto warned = logs.with_message("OpenH264: encoding a frame failed (-1)");
  ASSERT_EQ(warned.size(), 2u) << "the first and the 100th";
  EXPECT_EQ(warned[1].field("errors"), "100");
  script_.encode_status = 0;
  // Later than the last failed picture at 3,299,967 µs, so the time keeps moving forward.
  source_->push(4'000'000);
  ASSERT_EQ(sent_.count(), 1u);
  EXPECT_TRUE(sent_.frames[0].key) << "the key frame the failures kept asking for";
}

TEST_F(FakeShare, StoppingEndsTheCaptureBeforeTheRepeatThread) {
  {
    auto share = start();
    ASSERT_TRUE(share);
    // Shows that the capture was running, so the empty callback checked after the block is the
    // result of stopping it.
    ASSERT_TRUE(source_->on_frame);
  }
  EXPECT_TRUE(source_->repeat_ran_at_stop) << "the repeat thread was stopped before the capture";
  EXPECT_FALSE(source_->on_frame);
  EXPECT_TRUE(dovrin::testing::threads_gone({"share-repeat"}));
}

TEST_F(FakeShare, TheEndOfTheCaptureIsReportedUntilTheShareStops) {
  auto share = start();
  ASSERT_TRUE(share);
  EXPECT_EQ(share->ended(), std::nullopt);
  source_->ended->set(capture::Ended::by_user());
  EXPECT_EQ(share->ended(), capture::Ended::by_user());
}

// The repeat pass on the test's clock (the share's thread runs it every 50 ms).
TEST(ShareRepeat, AStillScreenRepeatsItsLastPictureOnlyForAKeyFrameOnceItIs100msOld) {
  test::FakeBackendScript script;
  rt::ManualClock clock;
  std::vector<EncodedFrame> out;
  auto encoder = Encoder::with_ltr(test::fake_factory(script), 16, 16, 30, 6'000'000, nullptr,
                                   [&](EncodedFrame f) { out.push_back(std::move(f)); });
  ASSERT_TRUE(encoder);
  share::Shared shared(std::move(*encoder), clock);
  EXPECT_FALSE(shared.repeat_once()) << "nothing captured yet";

  // The first picture of a new encoder comes out as a key frame, which leaves no key frame pending
  // for the check after the 500 ms.
  shared.on_frame(Frame::make(16, 16), {1'000'000, 1'000'000});
  ASSERT_EQ(out.size(), 1u);
  clock.advance(500ms);
  EXPECT_FALSE(shared.repeat_once()) << "no key frame pending: a still screen sends nothing";

  {
    std::lock_guard lock(shared.encoder_mutex);
    shared.encoder.request_keyframe();
  }
  // Brings about the state a repeat needs except for the age: the new picture uses up the earlier
  // request and restarts the 100 ms, then a second request is left pending.
  const auto fresh = [&] {
    shared.on_frame(Frame::make(16, 16), {2'000'000, 1'000'000});  // consumes the key request
    std::lock_guard lock(shared.encoder_mutex);
    shared.encoder.request_keyframe();
  };
  fresh();
  ASSERT_EQ(out.size(), 2u);
  clock.advance(60ms);
  EXPECT_FALSE(shared.repeat_once()) << "the last picture is younger than 100 ms";
  // 60 + 40 ms make exactly 100 ms, which is already old enough.
  clock.advance(40ms);
  EXPECT_TRUE(shared.repeat_once());
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[2].key);
  // The picture's 2,000,000 µs plus 100,000 give 2,100,000, or 189,000 ticks at 90 kHz.
  EXPECT_EQ(out[2].ts, static_cast<std::uint32_t>(2'100'000LL * 90'000 / 1'000'000)) << "time moved on by 100 ms";
  // The picture is old enough again, so the missing request is the only reason for nothing to go
  // out.
  clock.advance(200ms);
  EXPECT_FALSE(shared.repeat_once()) << "the key frame went out";
}

// Studio-range luma of an 0xRRGGBB colour.
int luma_of(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // Integer arithmetic with 128 added for rounding; white gives 235 and black 16. The two colours
  // used below come out as 222 for 0xF0F0F0 and 88 for 0x2060A0, far enough apart for a tolerance
  // of 4.
  return 16 + (66 * r + 129 * g + 25 * b + 128) / 256;
}

TEST(XvfbShare, AShareDecodesAtTheCaptureSizeAndAStillScreenAnswersAKeyFrameRequestByARepeat) {
  auto x = testing::XvfbServer::start(3024, 1964);
  ASSERT_TRUE(x) << x.error();
  (*x)->move_pointer(3000, 1950);
  (*x)->fill(0, 0, 3024, 1964, 0x2060A0);
  (*x)->fill(200, 200, 1000, 600, 0xF0F0F0);
  auto sys = capture::x11::x11_system((*x)->display());
  auto target = sys->display(sys->main_display());
  ASSERT_TRUE(target) << target.error().message();

  Sent sent;
  auto share = ScreenShare::start(*target, 30, sent.send());
  ASSERT_TRUE(share) << share.error().message();
  ASSERT_TRUE(sent.wait(1, 5000ms)) << "no frame within 5 s";
  // Frames arrive on another thread here, so the first is copied under the lock, which is released
  // before decoding so that sending is not held up.
  std::unique_lock lock(sent.mutex);
  const OutFrame first = sent.frames[0];
  lock.unlock();
  ASSERT_TRUE(first.key);
  ASSERT_TRUE(first.parameter_sets);
  auto decoder = H264Decoder::open(*first.parameter_sets);
  ASSERT_TRUE(decoder);
  const auto picture = decoder->decode(first.data);
  ASSERT_TRUE(picture);
  // The height of 1964 is reduced to 1080, and 3024 × 1080 / 1964 = 1662.9 becomes a width of
  // 1662.
  EXPECT_EQ(picture->width, 1662);
  EXPECT_EQ(picture->height, 1080);
  // (700, 500) on screen is inside the light rectangle; (2000, 1500) is the background.
  EXPECT_NEAR(picture->planes[0][275 * picture->strides[0] + 385], luma_of(0xF0F0F0), 4);
  // At a scale of about 0.55, (2000, 1500) lands on column 1099 of row 825. Rows are a stride
  // apart, which may be more than the width.
  EXPECT_NEAR(picture->planes[0][825 * picture->strides[0] + 1099], luma_of(0x2060A0), 4);

  // Still: nothing goes out unasked.
  std::this_thread::sleep_for(300ms);
  // The baseline is taken after a pause, so frames still on their way from the start are not
  // mistaken for unasked ones.
  const std::size_t still = sent.count();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(sent.count(), still) << "a still screen sent frames";

  share->request_keyframe();
  ASSERT_TRUE(sent.wait(still + 1, 2000ms)) << "the key-frame request was not answered";
  lock.lock();
  const OutFrame repeat = sent.frames[still];
  lock.unlock();
  EXPECT_TRUE(repeat.key);
  EXPECT_GT(repeat.ts, first.ts);
  // A new decoder that has seen nothing but the repeat shows that it carries its own parameter
  // sets and depends on no earlier frame.
  auto fresh = H264Decoder::open(*repeat.parameter_sets);
  ASSERT_TRUE(fresh);
  const auto again = fresh->decode(repeat.data);
  ASSERT_TRUE(again) << "a viewer who starts at the repeat decodes it";
  EXPECT_NEAR(again->planes[0][275 * again->strides[0] + 385], luma_of(0xF0F0F0), 4);
  EXPECT_EQ(share->errors(), 0u);
}

}  // namespace
}  // namespace dovrin::video
