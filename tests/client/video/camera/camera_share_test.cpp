// The camera share over the synthetic cameras, with the real OpenH264 encoder and libavcodec decoding
// what it sends.

#include "client/video/camera/camera_share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "client/video/camera/synthetic_cameras.h"
#include "client/video/camera/synthetic_picture.h"
#include "client/video/decode/h264_decoder.h"
#include "client/video/ltr/ltr_tokens.h"
#include "runtime/log.h"
#include "runtime/thread.h"
#include "tests/client/video/fake_encoder_backend.h"

namespace dovrin::video {
namespace {

using namespace std::chrono_literals;
using camera::SyntheticCameras;
using camera::SyntheticControl;
using proto::control::Quality;

// Collects what the share sends. Frames are pushed on the camera's thread while the test reads,
// hence the mutex. The callback holds a pointer to this object, so the sink must stay in place for
// as long as a share can call it.
struct Sink {
  std::mutex mutex;
  std::vector<EncodedFrame> frames;
  std::function<void(EncodedFrame)> fn() {
    return [this](EncodedFrame f) {
      std::lock_guard lock(mutex);
      frames.push_back(std::move(f));
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

// The control is shared: the test scripts it and the cameras obey it. It is declared before the
// cameras because they are built from it. Tests declare their share after the rig, so the share is
// destroyed while sink and link still exist.
struct Rig {
  std::shared_ptr<SyntheticControl> control = std::make_shared<SyntheticControl>();
  SyntheticCameras cameras{control};
  Sink sink;
  std::shared_ptr<LtrLink> link = std::make_shared<LtrLink>();

  std::expected<CameraShare, CameraError> start(Quality quality = Quality::Sd,
                                                std::string id = std::string(camera::kSyntheticExternal)) {
    return CameraShare::start(cameras, id, quality, link, sink.fn());
  }
  // Lets `n` more frames through and waits for them.
  void frames(std::uint64_t n) {
    // Read before the frames are allowed. Read afterwards, it could already include one of them,
    // and the wait would then ask for a frame that was never let through.
    const std::uint64_t before = control->delivered();
    control->allow_frames(n);
    // A failed ASSERT leaves only this helper; the calling test runs on with the failure recorded.
    ASSERT_TRUE(control->wait_delivered(before + n));
  }
};

// Looks through the whole process, so a thread still winding down from an earlier test counts too.
bool thread_runs(std::string_view name) {
  const auto names = rt::process_thread_names();
  return std::ranges::find(names, name) != names.end();
}
bool camera_thread_runs() { return thread_runs("dovrin.camera"); }

// Each row sets one fault on the control, or asks for an unknown id, and expects the start to
// return the matching text. An empty id stands for the external synthetic camera.
TEST(CameraShare, EachStartFailureHasItsTextAndLeavesNothingRunning) {
  struct Case {
    const char* what;
    std::function<void(SyntheticControl&)> inject;
    std::string id;
    std::string message;
  };
  const Case cases[] = {
      {"not asked yet", [](auto& c) { c.permission = 0; }, "",
       "camera access is not allowed (permissions of /dev/video*: the \"video\" group)"},
      {"denied", [](auto& c) { c.permission = 2; }, "",
       "camera access is not allowed (permissions of /dev/video*: the \"video\" group)"},
      {"no interface", [](auto& c) { c.available = false; }, "", "cameras need V4L2 (video4linux)"},
      {"unknown camera", [](auto&) {}, "usb-nothing", "no camera with id usb-nothing"},
      {"open fails", [](auto& c) { c.open_error = "Device or resource busy"; }, "",
       "opening the camera failed: Device or resource busy"},
      {"start fails", [](auto& c) { c.start_error = "No space left on device"; }, "",
       "the camera did not start: No space left on device"},
      {"does not run", [](auto& c) { c.not_running = true; }, "", "the camera did not start: unknown"},
  };
  for (const auto& c : cases) {
    // A fresh rig for each row keeps one fault from reaching the next.
    Rig rig;
    c.inject(*rig.control);
    auto share = rig.start(Quality::Sd, c.id.empty() ? std::string(camera::kSyntheticExternal) : c.id);
    ASSERT_FALSE(share) << c.what;
    EXPECT_EQ(share.error().message(), c.message) << c.what;
    // A device left running by the failed start would deliver these three frames within the wait
    // and lift the count above 0.
    rig.control->allow_frames(3);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(rig.control->delivered(), 0u) << c.what;
  }
  // The camera-stop threads of the failed starts finish on their own.
  for (int i = 0; i < 2000 && camera_thread_runs(); ++i) std::this_thread::sleep_for(10ms);
  // The poll above gives up after 2000 waits of 10 ms, about 20 s, so a thread that never ends
  // fails here instead of hanging the run.
  EXPECT_FALSE(camera_thread_runs());
}

TEST(CameraShare, AnEncoderThatCannotBeMadeFailsTheStart) {
  Rig rig;
  // Replaces the real encoder backend and refuses every call; the code -4 must travel unchanged
  // into the message of the start error.
  const encode::BackendFactory refuse =
      [](int, int, bool, encode::OutputFn) -> std::expected<std::unique_ptr<encode::EncoderBackend>, std::int32_t> {
    return std::unexpected(-4);
  };
  auto share = CameraShare::start(rig.cameras, std::string(camera::kSyntheticExternal), Quality::Sd, rig.link,
                                  rig.sink.fn(), refuse);
  ASSERT_FALSE(share);
  EXPECT_EQ(share.error().message(), "OpenH264: creating the H.264 encoder failed (-4)");
}

TEST(CameraShare, FramesDecodeAtTheChosenSizeAndALossIsRepairedFromAnAcknowledgedReference) {
  log::CaptureSink logs;
  Rig rig;
  auto share = rig.start(Quality::Sd);
  ASSERT_TRUE(share) << share.error().message();
  const auto started = logs.with_message("camera capture started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].field("fps"), "24") << "Sd on a 1 to 60 fps range runs at 24";
  EXPECT_EQ(started[0].field("width"), "640");
  EXPECT_EQ(started[0].field("height"), "360");

  // The test plays the video worker: accepted frames are recorded, the receiver acknowledges what it
  // decoded, except frames 12 to 14, which it loses. Rate control may skip a frame now and then.
  LtrTokens tokens;
  // Empty until frame 0 arrives, because opening the decoder needs the parameter sets that come
  // with the key frame.
  std::optional<H264Decoder> decoder;
  // Numbers only the frames the encoder let out, while n counts camera frames. If camera frame 4
  // were skipped, camera frame 5 would be sent as number 4. Tokens go by the sent number, the
  // picture check by n.
  std::uint16_t sent = 0;
  bool repaired = false;
  for (std::uint64_t n = 0; n < 30; ++n) {
    // Frames 12 to 14 are lost by now, and the refresh is requested before the next picture is
    // encoded. Should rate control skip that picture, sent stays 15 and the request is made again
    // on the next round.
    if (sent == 15 && !repaired) {
      ASSERT_TRUE(rig.link->request_refresh()) << "frames were acknowledged before the loss";
    }
    rig.frames(1);
    if (rig.sink.count() == sent) continue;  // skipped
    ASSERT_EQ(rig.sink.count(), sent + 1u);
    const EncodedFrame f = rig.sink.frames.back();
    const std::uint16_t number = sent++;
    tokens.record(number, f.ts, f.key, f.ltr, f.ltr_token);
    // Published for every sent frame with nothing acknowledged; a second publish further down adds
    // the acknowledgement once the frame has decoded.
    rig.link->publish({}, tokens);
    if (number == 0) {
      ASSERT_TRUE(f.key && f.parameter_sets);
      decoder = H264Decoder::open(*f.parameter_sets);
      ASSERT_TRUE(decoder);
    }
    // The first frame after the loss must build on a reference the receiver has acknowledged.
    // Otherwise a decoder that never saw 12 to 14 could not continue without a key frame.
    if (number == 15) {
      EXPECT_TRUE(f.ltr) << "the repair is a refresh";
      EXPECT_FALSE(f.key) << "the repair is no key frame";
      repaired = true;
    }
    // A lost frame is neither decoded nor acknowledged, so the decoder's state is that of a
    // receiver that missed it.
    if (number >= 12 && number <= 14) continue;
    const auto picture = decoder->decode(f.data);
    ASSERT_TRUE(picture) << "frame " << number << " did not decode";
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 360);
    // The number painted into the picture shows that the right image came out, not merely that
    // decoding gave some image.
    EXPECT_EQ(camera::read_synthetic_frame_number(*picture), n) << "frame " << number << " shows another picture";
    // Acknowledgements stop at number 11, which leaves only references from before the loss for
    // the repair.
    if (number < 12) rig.link->publish(tokens.acked(number), tokens);
  }
  EXPECT_TRUE(repaired);
  EXPECT_EQ(share->ended(), std::nullopt);
}

TEST(CameraShare, ASizeChangeMakesANewEncoderWhoseFirstFrameIsAKeyFrameAndOddSidesAreCut) {
  log::CaptureSink logs;
  Rig rig;
  auto share = rig.start(Quality::Sd);
  ASSERT_TRUE(share);
  rig.frames(3);
  // Three frames have gone out at 640x360, so the first at the new size is index 3. The odd sides
  // 321 and 181 lose one pixel each and give 320x180.
  rig.control->resize(321, 181);
  rig.frames(2);
  ASSERT_EQ(rig.sink.count(), 5u);
  // A reference into the vector; it stays valid because no more frames are let through, so nothing
  // is appended.
  const EncodedFrame& first_small = rig.sink.frames[3];
  EXPECT_TRUE(first_small.key);
  ASSERT_TRUE(first_small.parameter_sets);
  auto decoder = H264Decoder::open(*first_small.parameter_sets);
  ASSERT_TRUE(decoder);
  const auto picture = decoder->decode(first_small.data);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 320);
  EXPECT_EQ(picture->height, 180);
  // The second small frame is an ordinary one: the new encoder is kept and not made again for each
  // frame.
  EXPECT_FALSE(rig.sink.frames[4].key);
  const auto changed = logs.with_message("camera frame size changed, new encoder");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].field("width"), "320");
}

TEST(CameraShare, EncodeFailuresAreCountedAndAnEncoderThatCannotBeMadeForANewSizeEndsTheCamera) {
  log::CaptureSink logs;
  Rig rig;
  // The script is changed while the share runs, and the factory below captures it and the counter
  // by reference, so both are declared before the share and outlive it.
  test::FakeBackendScript script;
  int made = 0;
  const auto fake = test::fake_factory(script);
  // The first encoder is made; the one for the new size is refused.
  const encode::BackendFactory factory =
      [&](int w, int h, bool low_latency,
          encode::OutputFn out) -> std::expected<std::unique_ptr<encode::EncoderBackend>, std::int32_t> {
    // The old value is tested: the first call sees 0 and gets the fake, the later ones see 1 and 2
    // and are refused with -5.
    if (made++ > 0) return std::unexpected(-5);
    return fake(w, h, low_latency, std::move(out));
  };
  auto share = CameraShare::start(rig.cameras, std::string(camera::kSyntheticExternal), Quality::Sd, rig.link,
                                  rig.sink.fn(), factory);
  ASSERT_TRUE(share);
  script.encode_status = -9;
  // All 100 encodes fail, yet the log warns only at counts 1 and 100.
  rig.frames(100);
  EXPECT_EQ(share->failures(), 100u);
  const auto warned = logs.with_message("OpenH264: encoding a frame failed (-9)");
  ASSERT_EQ(warned.size(), 2u) << "the first and the 100th";
  EXPECT_EQ(warned[1].field("count"), "100");
  EXPECT_EQ(share->ended(), std::nullopt) << "failed frames do not end the camera";

  // Encoding would work again from here on, so what ends the camera is the refused encoder and not
  // the earlier status.
  script.encode_status = 0;
  rig.control->resize(320, 180);
  // The first frame meets the new size and the refusal; the second shows that no further encoder
  // is tried.
  rig.frames(2);
  EXPECT_EQ(logs.with_message("camera encoder: OpenH264: creating the H.264 encoder failed (-5)").size(), 1u);
  ASSERT_TRUE(share->ended());
  EXPECT_EQ(share->ended()->message(), "camera error: OpenH264: creating the H.264 encoder failed (-5)");
  EXPECT_EQ(rig.sink.count(), 0u);
  EXPECT_EQ(made, 3) << "one refused encoder (its low-latency and plain tries), then no frame tries again";
}

TEST(CameraShare, ABusyCameraStillStartsInItsCurrentFormat) {
  log::CaptureSink logs;
  Rig rig;
  // A busy device refuses to be configured. The share logs that and captures anyway, and the frame
  // still reaches the sink.
  rig.control->busy = true;
  auto share = rig.start(Quality::Hd);
  ASSERT_TRUE(share) << share.error().message();
  EXPECT_EQ(logs.with_message("camera busy, capturing in its current format").size(), 1u);
  rig.frames(1);
  EXPECT_EQ(rig.sink.count(), 1u);
}

TEST(CameraShare, AnUnplugReportsItsTextAndALaterEndChangesNothing) {
  Rig rig;
  auto share = rig.start();
  ASSERT_TRUE(share);
  rig.frames(1);
  rig.control->disconnect();
  // The end is reported from another thread, so it is polled for, up to about 20 s.
  for (int i = 0; i < 2000 && !share->ended(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(share->ended(), CameraEnded::disconnected());
  EXPECT_EQ(share->ended()->message(), "the camera was disconnected");
  // A second cause arrives after the unplug, with 50 ms to take effect; the first reason must
  // stand.
  rig.control->fail("late");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(share->ended(), CameraEnded::disconnected());
}

TEST(CameraShare, DroppingReturnsAtOnceAndNoFrameFollowsTheStop) {
  // Earlier tests' stops finish first.
  for (int i = 0; i < 2000 && (camera_thread_runs() || thread_runs("camera-stop")); ++i)
    std::this_thread::sleep_for(10ms);
  log::CaptureSink logs;
  Rig rig;
  auto share = rig.start();
  ASSERT_TRUE(share);
  rig.frames(2);
  // The hold is set before more frames are allowed, or the third could slip through. Frames one
  // and two are delivered; the third is taken by the camera thread and then stuck.
  rig.control->hold_frames();
  rig.control->allow_frames(5);
  ASSERT_TRUE(rig.control->wait_taken(3)) << "the third frame is being drawn";
  // Only a drop that waits for the device keeps the frame held this long; then it fails below.
  std::atomic<bool> dropped = false;
  // Releases the held frame as soon as the drop has returned, or after about 20 s if it has not,
  // so a drop that blocks ends in a failed check and not a deadlock.
  std::jthread releaser([&] {
    for (int i = 0; i < 2000 && !dropped; ++i) std::this_thread::sleep_for(10ms);
    rig.control->release_frames();
  });
  // Moved into an optional so that reset() destroys the share at this exact point and not at the
  // end of the scope.
  std::optional<CameraShare> held(std::move(*share));
  held.reset();
  // Taken right after the drop; the last check compares against it once the held frame has been
  // let go.
  const std::size_t at_drop = rig.sink.count();
  EXPECT_EQ(rig.control->delivered(), 2u) << "dropping waited for the device";
  EXPECT_TRUE(camera_thread_runs()) << "the held frame is still being drawn";
  // Lets the releaser leave its loop; the join then makes sure the frame is released before the
  // waits below begin.
  dropped = true;
  releaser.join();
  for (int i = 0; i < 2000 && camera_thread_runs(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(camera_thread_runs());
  // The stop finishes in the background, so the log line gets its own wait and is not assumed to
  // be there once the camera thread is gone.
  for (int i = 0; i < 2000 && logs.with_message("camera stopped").empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(logs.with_message("camera stopped").size(), 1u);
  // Together these two checks separate the layers: the device did hand over the third frame, but
  // the dropped share passed nothing on.
  EXPECT_GE(rig.control->delivered(), 3u) << "the held frame was delivered to the camera's callback";
  EXPECT_EQ(rig.sink.count(), at_drop) << "a frame reached the sink after the drop";
}

}  // namespace
}  // namespace dovrin::video
