// The engine on the fake device layer: backend choice, microphone fallback, the frame contract with and
// without conversion, the playback limit and the echo pause.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

#include "client/audio/engine/engine.h"
#include "client/audio/devices/echo_unit.h"
#include "runtime/log.h"
#include "tests/client/audio/devices/fake_rig.h"
#include "tests/support/pulse_daemon.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;

TEST(EngineBackend, EchoStatusFollowsTheChoiceAndTheUnit) {
  struct Case {
    const char* what;
    DeviceChoice choice;
    bool with_echo;
    bool echo_fails;
    EchoStatus status;
    bool unit_open;
  };
  const std::vector<Case> cases = {
      {"not wanted", {std::nullopt, std::nullopt, false}, true, false, EchoStatus::NotWanted, false},
      {"device named", {std::nullopt, std::string("Speaker"), true}, true, false, EchoStatus::DeviceNamed, false},
      {"defaults: the unit", {std::nullopt, std::nullopt, true}, true, false, EchoStatus::On, true},
      {"unit fails", {std::nullopt, std::nullopt, true}, true, true, EchoStatus::Unavailable, false},
      {"no unit on this platform", {std::nullopt, std::nullopt, true}, false, false, EchoStatus::Unavailable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRig rig;
    AudioEngine engine = rig.closed(c.choice, true, c.with_echo);
    if (c.echo_fails) rig.echo->fail_open(AudioError::Vpio{"start", "PulseAudio: Connection refused"});
    ASSERT_TRUE(engine.reopen());
    EXPECT_EQ(engine.echo_status(), c.status);
    EXPECT_EQ(engine.stream_state(), StreamState::MicOpen);
    EXPECT_EQ(dynamic_cast<const EchoUnit*>(engine.io()->streams.get()) != nullptr, c.unit_open);
    if (rig.echo != nullptr) {
      EXPECT_EQ(rig.echo->opens(), c.status == EchoStatus::On || c.echo_fails ? 1u : 0u);
    }
  }
}

TEST(EngineBackend, EchoFailuresAreReportedOncePerEngine) {
  log::CaptureSink sink;
  FakeRig rig;
  AudioEngine engine = rig.closed({std::nullopt, std::nullopt, true}, true, true);
  rig.echo->fail_open(
      AudioError::Vpio{"initialize", "WebRTC audio processing: 48 kHz mono refused (bad sample rate -7)"});
  ASSERT_TRUE(engine.reopen());
  ASSERT_TRUE(engine.reopen());
  EXPECT_EQ(rig.echo->opens(), 2u);
  EXPECT_EQ(sink.with_message("echo cancellation unavailable, using the devices without it: "
                              "voice processing unit: initialize failed (WebRTC audio processing: 48 kHz mono refused "
                              "(bad sample rate -7))")
                .size(),
            1u);

  AudioEngine bare = rig.closed({std::nullopt, std::nullopt, true}, true, false);
  ASSERT_TRUE(bare.reopen());
  ASSERT_TRUE(bare.reopen());
  EXPECT_EQ(sink.with_message("echo cancellation is not available on this platform").size(), 1u);
}

TEST(EngineMicrophone, FailedMicrophonePlaysOnlyAndWarnsOnce) {
  log::CaptureSink sink;
  FakeRig rig;
  rig.layer->fail_build(Direction::Input, "device busy");
  AudioEngine engine = rig.closed();
  ASSERT_TRUE(engine.reopen());
  EXPECT_EQ(engine.stream_state(), StreamState::MicFailed);
  EXPECT_EQ(engine.mic_failures(), 1u);
  EXPECT_FALSE(engine.input_name());
  EXPECT_FALSE(engine.input_rate());
  ASSERT_TRUE(engine.reopen());
  EXPECT_EQ(engine.mic_failures(), 2u);
  EXPECT_EQ(sink.with_message("the microphone could not be opened, playing only and retrying now and then: "
                              "input device: device busy")
                .size(),
            1u);

  std::vector<float> frame(960, 0.5f);
  EXPECT_FALSE(engine.capture_frame(frame));
  EXPECT_TRUE(engine.play_frame(frame));
  EXPECT_EQ(rig.layer->run_output(480), std::vector<float>(960, 0.5f));

  // The wish going away while failed: closed, nothing reopened.
  const auto builds = rig.layer->builds(Direction::Output);
  EXPECT_FALSE(engine.set_capture(false));
  EXPECT_EQ(engine.stream_state(), StreamState::MicClosed);
  EXPECT_EQ(rig.layer->builds(Direction::Output), builds);
  EXPECT_NE(engine.io(), nullptr);

  // Back on: the microphone works now.
  rig.layer->fail_build(Direction::Input, std::nullopt);
  EXPECT_TRUE(engine.set_capture(true));
  EXPECT_EQ(engine.stream_state(), StreamState::MicOpen);
  EXPECT_EQ(engine.input_name(), "Mic");
  EXPECT_EQ(engine.input_rate(), 48000u);
  EXPECT_EQ(engine.mic_failures(), 0u);
  EXPECT_EQ(engine.rebuilds(), 1u);
}

TEST(EngineMicrophone, NeitherDirectionOpensGivesTheMicrophoneError) {
  FakeRig rig;
  rig.layer->fail_build(Direction::Input, "mic busy");
  rig.layer->fail_build(Direction::Output, "speaker busy");
  AudioEngine engine = rig.closed();
  auto opened = engine.reopen();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "input device: mic busy");
  EXPECT_EQ(engine.io(), nullptr);
  std::vector<float> frame(960);
  EXPECT_FALSE(engine.capture_frame(frame));
  EXPECT_FALSE(engine.play_frame(frame));
}

TEST(EngineWishes, EqualChoiceChangesNothingAndClosedMicKeepsTheInputIds) {
  log::CaptureSink sink;
  FakeRig rig;
  AudioEngine engine = rig.opened();
  const auto builds = rig.layer->builds(Direction::Input);
  EXPECT_FALSE(engine.set_choice(DeviceChoice{}));
  EXPECT_FALSE(engine.set_capture(true));
  EXPECT_EQ(rig.layer->builds(Direction::Input), builds);
  EXPECT_EQ(engine.ids(), (DeviceIds{std::string("mic-1"), std::string("spk-1"), 48000u, 48000u}));

  EXPECT_TRUE(engine.set_capture(false));
  EXPECT_EQ(engine.stream_state(), StreamState::MicClosed);
  EXPECT_EQ(rig.layer->streams().size(), 1u);
  // A closed microphone is not a device change: the input ids stay.
  EXPECT_EQ(engine.ids(), (DeviceIds{std::string("mic-1"), std::string("spk-1"), 48000u, 48000u}));
  EXPECT_EQ(engine.rebuilds(), 1u);
  auto wanted = sink.with_message("microphone wanted changed");
  ASSERT_EQ(wanted.size(), 1u);
  EXPECT_EQ(wanted[0].field("capture"), "false");

  rig.layer->add({"Headset", "hs-1", StreamConfig{16000, 1}, StreamConfig{16000, 1}, {}, {}});
  EXPECT_TRUE(engine.set_choice(DeviceChoice{std::string("Headset"), std::string("Headset"), false}));
  EXPECT_EQ(engine.rebuilds(), 2u);
  EXPECT_EQ(sink.with_message("device choice changed").back().field("output"), "Headset");
  auto opened = sink.with_message("audio devices opened").back();
  EXPECT_EQ(opened.field("output_rate"), "16000");
  EXPECT_EQ(opened.field("resample_out"), "true");
  EXPECT_EQ(opened.field("resample_in"), "false");  // microphone closed: 48 kHz placeholder
}

TEST(EngineFrames, ExactFramesFromA44kMicrophone) {
  FakeRig rig(44100, 48000);
  AudioEngine engine = rig.opened();
  ASSERT_EQ(engine.capture_need(), 882u);
  std::vector<float> out(960);
  ASSERT_TRUE(rig.feed(881));
  EXPECT_FALSE(engine.capture_frame(out));  // nothing taken
  ASSERT_TRUE(rig.feed(1));
  EXPECT_TRUE(engine.capture_frame(out));
  EXPECT_EQ(engine.io()->capture.occupied_len(), 0u);

  // Ten seconds in 441-frame callbacks: exactly 500 frames, each 960 samples, the tone intact.
  int frames = 1;
  std::vector<float> tail;
  for (int cb = 0; cb < 1000 - 2; ++cb) {
    std::vector<float> in(441);
    for (std::size_t i = 0; i < in.size(); ++i) {
      in[i] = static_cast<float>(
          0.5 * std::sin(2.0 * 3.14159265358979 * 1000.0 * static_cast<double>(cb * 441 + i) / 44100.0));
    }
    ASSERT_TRUE(rig.layer->run_input(in));
    while (engine.capture_frame(out)) {
      ++frames;
      if (frames > 450) tail.insert(tail.end(), out.begin(), out.end());
    }
  }
  EXPECT_EQ(frames, 500);  // 882 + 998·441 = 441,000 frames fed
  EXPECT_EQ(engine.io()->capture.occupied_len(), 0u);
  EXPECT_NEAR(testing::tone_amplitude(tail, 1000.0, 48000.0), 0.5, 0.01);
}

TEST(EngineFrames, PlaybackLimitTable) {
  struct Case {
    const char* what;
    std::uint32_t rate;
    std::optional<std::uint32_t> max_callback;
    std::size_t callback;
    std::size_t ring;
    std::size_t limit;
  };
  const std::vector<Case> cases = {
      {"48 kHz, 512-frame callbacks", 48000, std::nullopt, 512, 9600, 2880},
      {"48 kHz, 4096-frame callbacks", 48000, 4096, 4096, 12032, 5056},
      {"48 kHz, before any callback", 48000, std::nullopt, 0, 9600, 2880},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRig rig;
    rig.layer->add({"Speaker",
                    "spk-1",
                    std::nullopt,
                    StreamConfig{c.rate, 1},
                    {},
                    {{8000, 96000, 1, SampleFormat::F32,
                      c.max_callback ? std::optional<std::uint32_t>(64) : std::nullopt, c.max_callback}}});
    AudioEngine engine = rig.opened();
    ASSERT_EQ(engine.io()->playback.capacity(), c.ring);
    if (c.callback != 0) rig.layer->run_output(c.callback);  // silent: still below the refill threshold
    EXPECT_EQ(engine.playback_limit(), c.limit);
    std::vector<float> frame(960, 0.1f);
    std::size_t queued = 0;
    while (engine.play_frame(frame)) queued += 960;
    EXPECT_EQ(queued, c.limit / 960 * 960);
    EXPECT_EQ(engine.io()->playback.occupied_len(), queued);
  }

  // With the ring already holding 2880 samples the frame is refused whole.
  FakeRig rig;
  AudioEngine engine = rig.opened();
  rig.layer->run_output(512);
  std::vector<float> frame(960, 0.1f);
  ASSERT_TRUE(engine.play_frame(frame));
  ASSERT_TRUE(engine.play_frame(frame));
  ASSERT_TRUE(engine.play_frame(frame));
  EXPECT_FALSE(engine.play_frame(frame));
  EXPECT_EQ(engine.io()->playback.occupied_len(), 2880u);
}

TEST(EngineFrames, ConvertedPlaybackKeepsTheToneAndTheLimit) {
  FakeRig rig(48000, 44100);
  AudioEngine engine = rig.opened();
  std::vector<float> played;
  std::vector<float> frame(960);
  for (int n = 0; n < 300; ++n) {
    for (std::size_t i = 0; i < 960; ++i) {
      frame[i] = static_cast<float>(
          0.5 * std::sin(2.0 * 3.14159265358979 * 1000.0 * static_cast<double>(n * 960 + i) / 48000.0));
    }
    ASSERT_TRUE(engine.play_frame(frame)) << n;
    ASSERT_LE(engine.io()->playback.occupied_len(), engine.playback_limit());
    auto out = rig.layer->run_output(882);  // one 20 ms pass of the loop
    for (std::size_t i = 0; i < out.size(); i += 2) played.push_back(out[i]);
  }
  std::vector<float> tail(played.end() - 44100, played.end());
  EXPECT_NEAR(testing::tone_amplitude(tail, 1000.0, 44100.0), 0.5, 0.01);
  EXPECT_EQ(engine.io()->stats->underruns, 0u);
}

TEST(EngineEcho, PauseRequestsAreRateLimitedAndStopOnceApplied) {
  log::CaptureSink sink;
  FakeRig rig;
  AudioEngine engine = rig.opened({std::nullopt, std::nullopt, true}, true, true);
  auto control = rig.echo->control();
  auto requests = [&] {
    std::lock_guard lock(rig.echo->mutex());
    return control->requests;
  };
  auto set_status = [&](BypassState state) {
    std::lock_guard lock(rig.echo->mutex());
    control->status = state;
  };
  // At open the unit's bypass (off) already matches the wish: nothing requested.
  EXPECT_TRUE(requests().empty());

  engine.set_echo_pause(true);
  engine.apply_echo_pause();
  EXPECT_EQ(requests(), std::vector<bool>{true});
  rig.clock.advance(500ms);
  engine.apply_echo_pause();
  EXPECT_EQ(requests().size(), 1u);
  rig.clock.advance(500ms);
  engine.apply_echo_pause();  // still pending after 1 s: asked again
  EXPECT_EQ(requests(), (std::vector<bool>{true, true}));
  set_status(BypassState::Bypassed);
  rig.clock.advance(5s);
  engine.apply_echo_pause();
  EXPECT_EQ(requests().size(), 2u);

  // A different wish goes out at once and marks the resume time.
  engine.set_echo_pause(false);
  engine.apply_echo_pause();
  EXPECT_EQ(requests(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(engine.echo_resumed_at(), rig.clock.now());

  set_status(BypassState::Refused);
  engine.apply_echo_pause();
  engine.apply_echo_pause();
  auto refused = sink.with_message("the voice processing unit refused the bypass change; retrying every second");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].field("paused"), "false");
  EXPECT_EQ(requests().size(), 3u);  // refused, but the same wish less than 1 s ago
  rig.clock.advance(1s);
  engine.apply_echo_pause();
  EXPECT_EQ(requests().size(), 4u);
}

TEST(EngineVoiceTest, WithChoiceOpensBothDirectionsOrFails) {
  log::CaptureSink sink;
  FakeRig rig;
  auto engine = AudioEngine::with_choice(DeviceChoice{}, rig.layer, nullptr, rig.clock);
  ASSERT_TRUE(engine) << engine.error().message();
  EXPECT_EQ(engine->stream_state(), StreamState::MicOpen);
  EXPECT_EQ(engine->input_name(), "Mic");
  EXPECT_EQ(sink.with_message("audio device present").size(), 2u);

  // No playing-only fallback here: a microphone failure is the engine's failure.
  rig.layer->fail_build(Direction::Input, "busy");
  auto failed = AudioEngine::with_choice(DeviceChoice{}, rig.layer, nullptr, rig.clock);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "input device: busy");
}

// A stall of the loop: the speaker runs dry, then the late passes queue three frames at once. With
// production and consumption at one rate afterwards, 40 ms would stay queued for good; the engine
// cuts it into the next silent frames once a whole window of low points has seen it and leaves steady playback alone.
TEST(EngineBacklog, AStallsPlaybackBacklogIsCutAndSteadyPlaybackIsNot) {
  FakeRig rig;
  AudioEngine engine = rig.opened();
  const std::vector<float> silence(960, 0.0f);
  std::vector<std::size_t> before_push;
  auto pass = [&] {
    before_push.push_back(engine.io()->playback.occupied_len());
    EXPECT_TRUE(engine.play_frame(silence));
    rig.layer->run_output(480);
    rig.layer->run_output(480);
  };
  static_assert(150 % AudioEngine::kBacklogWindow == 0, "the stall comes at the end of a window");
  for (int i = 0; i < 150; ++i) pass();
  EXPECT_EQ(engine.playback_backlog().dropped(), 0u);
  EXPECT_EQ(*std::ranges::max_element(before_push), 0u);

  for (int i = 0; i < 5; ++i) rig.layer->run_output(480);  // the loop stalls 50 ms
  ASSERT_TRUE(engine.play_frame(silence));                 // and catches up: two frames at once,
  ASSERT_TRUE(engine.play_frame(silence));                 // the third in the next pass
  before_push.clear();
  for (int i = 0; i < 150; ++i) pass();
  EXPECT_EQ(before_push.front(), 1920u);
  // The first whole window after the stall sees 1920 at every low point: cut to the 5 ms kept in hand
  // over the next two passes (at most a frame a pass), and held there.
  EXPECT_EQ(engine.playback_backlog().dropped(), 1920u - 240u);
  const std::size_t window = AudioEngine::kBacklogWindow;  // the catch-up shares the window before it
  EXPECT_EQ(before_push[2 * window - 3], 1920u);
  for (std::size_t i = 2 * window; i < before_push.size(); ++i) EXPECT_EQ(before_push[i], 240u) << i;
}

// What a stall leaves in the capture ring: more than two frames (or more than the largest delivery
// completes) are a backlog, all stale but the newest frame (but a delivery's worth less one); after an
// overflow everything queued is older than the loss and stale, and the lost samples are reported as
// whole frames. Nothing is taken from the ring. Each frame carries its index as its value, so the
// first frame after the stale ones is known.
TEST(EngineCapture, AStallsBacklogIsStaleButForTheNewestFrames) {
  struct Case {
    const char* what;
    std::size_t delivery;  // samples per microphone callback
    std::size_t queued;    // whole frames queued when the owner looks
    std::size_t stale;
  };
  const Case cases[] = {
      {"steady: one frame", 480, 1, 0},
      {"a late pass: two frames", 480, 2, 0},
      {"a stall: three frames", 480, 3, 2},
      {"a stall: nine frames", 480, 9, 8},
      {"large deliveries: what one of them completes", 4096, 5, 0},
      {"large deliveries: more", 4096, 9, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRig rig;
    AudioEngine engine = rig.opened();
    // The device's usual deliveries first, each taken as it comes (a whole number of frames in all).
    std::vector<float> out(960);
    for (std::size_t d = 0; d < 960 / std::gcd<std::size_t>(960, c.delivery); ++d) {
      ASSERT_TRUE(rig.feed(c.delivery, -1.0f));
      EXPECT_EQ(engine.capture_backlog().stale, 0u);
      while (engine.capture_frame(out)) {
      }
    }
    ASSERT_EQ(engine.io()->capture.occupied_len(), 0u);
    std::vector<float> samples;
    for (std::size_t f = 0; f < c.queued; ++f) samples.insert(samples.end(), 960, static_cast<float>(f));
    for (std::size_t at = 0; at < samples.size(); at += c.delivery) {
      const std::size_t n = std::min(c.delivery, samples.size() - at);
      ASSERT_TRUE(rig.layer->run_input(std::span<const float>(samples.data() + at, n)));
    }
    const auto backlog = engine.capture_backlog();
    EXPECT_EQ(backlog.stale, c.stale);
    EXPECT_EQ(backlog.lost, 0u);
    EXPECT_EQ(engine.io()->capture.occupied_len(), samples.size());
    for (std::size_t i = 0; i < backlog.stale; ++i) ASSERT_TRUE(engine.capture_frame(out));
    EXPECT_EQ(engine.capture_backlog().stale, 0u) << "the rest is not stale";
    ASSERT_TRUE(engine.capture_frame(out));
    EXPECT_EQ(out[0], static_cast<float>(c.stale)) << "the oldest frame that is not stale";
  }
}

TEST(EngineCapture, AfterAnOverflowTheQueueIsStaleAndTheLossIsReportedInWholeFrames) {
  FakeRig rig;
  AudioEngine engine = rig.opened();
  const std::size_t capacity = engine.io()->capture.capacity();
  ASSERT_TRUE(rig.feed(capacity + 5 * 960 + 100));  // five frames and a bit find no room
  const auto backlog = engine.capture_backlog();
  EXPECT_EQ(backlog.lost, 5u);
  EXPECT_EQ(backlog.stale, (capacity + 100) / 960) << "the part of a frame lost is made up with zero samples";
  EXPECT_EQ(engine.io()->capture.occupied_len(), capacity);
  EXPECT_EQ(engine.capture_backlog().lost, 0u) << "a loss is reported once";
}

// The microphone's deliveries set when the next frame is complete: 480-sample deliveries every 10 ms
// with 480 samples queued complete it with the next one. The callbacks stamp their deliveries with the
// engine's clock.
TEST(EngineFrames, TheNextFrameIsDueOneDeliveryAfterTheLast) {
  FakeRig rig;
  AudioEngine engine = rig.opened();
  std::vector<float> out(960);
  EXPECT_FALSE(engine.capture_due_in()) << "no delivery yet";
  ASSERT_TRUE(rig.feed(480));
  EXPECT_EQ(engine.capture_due_in(), 10ms);
  rig.clock.advance(4ms);
  EXPECT_EQ(engine.capture_due_in(), 6ms);
  rig.clock.advance(6ms);
  ASSERT_TRUE(rig.feed(480));
  EXPECT_EQ(engine.capture_due_in(), std::chrono::nanoseconds(0)) << "a whole frame waits";
  ASSERT_TRUE(engine.capture_frame(out));
  EXPECT_EQ(engine.capture_due_in(), 20ms);
  // A device more than a delivery late may have stopped (two deliveries were due 20 ms after the
  // last): no guess, the caller looks now and then.
  rig.clock.advance(30ms);
  EXPECT_EQ(engine.capture_due_in(), std::chrono::nanoseconds(0)) << "late, but within a delivery";
  rig.clock.advance(1ms);
  EXPECT_FALSE(engine.capture_due_in());
}

// What the owner does on each look at the microphone: reads the backlog, then takes every whole frame.
AudioEngine::CaptureBacklog take_all(AudioEngine& engine) {
  std::vector<float> out(960);
  const auto backlog = engine.capture_backlog();
  while (engine.capture_frame(out)) {
  }
  return backlog;
}

// One second of the microphone's usual 10 ms deliveries, each taken as it comes; the clock ends 10 ms
// after the last.
void steady_second(FakeRig& rig, AudioEngine& engine) {
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(rig.feed(480));
    EXPECT_EQ(take_all(engine).missing, 0u);
    rig.clock.advance(10ms);
  }
}

// A sound server that was stopped and hands over only part of what it held: the frames it never
// delivered are reported once the shortfall has lasted 120 ms, and until then what waits in the ring
// is stale. A reader that was only held up gets everything, and nothing is missing.
TEST(EngineCapture, FramesTheDeviceNeverDeliveredAreReportedOnceConfirmed) {
  struct Case {
    const char* what;
    int gap_ms;               // since the last delivery
    std::size_t handed_over;  // samples of the gap that come at once when the device runs again
    std::size_t stale;        // of the frames then waiting
    std::uint64_t missing;
  };
  const Case cases[] = {
      {"60 ms of 300 handed over: all three frames suspect", 300, 2880, 3, 12},
      {"all of 160 ms, in one delivery that completes eight frames", 160, 7680, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRig rig;
    AudioEngine engine = rig.opened();
    steady_second(rig, engine);
    rig.clock.advance(std::chrono::milliseconds(c.gap_ms - 10));
    ASSERT_TRUE(rig.feed(c.handed_over));
    const auto first = engine.capture_backlog();
    EXPECT_EQ(first.missing, 0u);
    EXPECT_EQ(first.stale, c.stale);
    take_all(engine);
    std::uint64_t missing = 0;
    std::size_t stale_looks = 0;
    for (int i = 0; i < 200; ++i) {
      rig.clock.advance(10ms);
      ASSERT_TRUE(rig.feed(480));
      const auto backlog = take_all(engine);
      missing += backlog.missing;
      if (backlog.stale != 0) ++stale_looks;
      if (i == 10) {
        EXPECT_EQ(missing, 0u) << "110 ms after the gap";
      }
    }
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(engine.capture_missing(), c.missing);
    // Every second delivery completes a frame; those of the 120 ms went stale.
    EXPECT_EQ(stale_looks, c.missing == 0 ? 0u : 5u);
  }
}

// What the server held but hands over after the shortfall was counted has had its numbers (the
// silent frames stood in for it): the engine leaves it out of the ring, oldest first.
TEST(EngineCapture, AudioHandedOverAfterItWasCountedMissingIsLeftOut) {
  struct Case {
    const char* what;
    std::size_t late_frames;  // of the stall's audio, handed over at once after all
    std::uint64_t left_out;   // samples taken out of the ring
    std::size_t left;         // samples left in it
    std::size_t zeros;        // zero samples in front of them
  };
  const Case cases[] = {
      {"six frames: what is left is the newest 10 ms", 6, 6 * 960, 480, 0},
      {"all twelve: more than the ring holds, what found no room is not lost a second time, and the 10 ms of "
       "now that found none either are made up with zeros",
       12, 9600, 0, 480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRig rig;
    AudioEngine engine = rig.opened();
    steady_second(rig, engine);
    rig.clock.advance(290ms);
    ASSERT_TRUE(rig.feed(2880));
    std::uint64_t missing = take_all(engine).missing;
    for (int i = 0; i < 12; ++i) {
      rig.clock.advance(10ms);
      ASSERT_TRUE(rig.feed(480));
      missing += take_all(engine).missing;
    }
    ASSERT_EQ(missing, 12u);
    rig.clock.advance(10ms);
    // Part of the stall's audio after all, then the usual 10 ms of now (marked by its value).
    ASSERT_TRUE(rig.feed(c.late_frames * 960, 0.25f));
    ASSERT_TRUE(rig.feed(480, 0.5f));
    const auto backlog = engine.capture_backlog();
    EXPECT_EQ(backlog.surplus, c.left_out);
    EXPECT_EQ(backlog.lost, 0u);
    EXPECT_EQ(backlog.missing, 0u);
    EXPECT_EQ(backlog.stale, 0u);
    EXPECT_EQ(engine.io()->capture.occupied_len(), c.left);
    rig.clock.advance(10ms);
    ASSERT_TRUE(rig.feed(960 - c.left - c.zeros, 0.5f));
    std::vector<float> out(960);
    ASSERT_TRUE(engine.capture_frame(out));
    EXPECT_EQ(out[0], c.zeros == 0 ? 0.5f : 0.0f);
    EXPECT_EQ(out[c.zeros], 0.5f);
  }
}

// A microphone whose every sample carries its place on the device's clock (+1, so that a zero sample
// made up for a missing one is told apart), delivered in 10 ms pieces on the rig's clock, and an owner
// that numbers frames as the session's loop does: the stale frames, then a number for each frame lost
// or missing, then every whole frame waiting.
struct ClockedMic {
  FakeRig& rig;
  std::uint64_t place = 0;  // the next sample's place on the clock
  std::vector<float> samples;
  // `n` samples, over the time of `over` (of `n` when 0), the newest of them taken `late` samples'
  // time before they come (as the device layer reports it).
  void deliver(std::size_t n, std::size_t over = 0, std::size_t late = 0) {
    samples.resize(n);
    for (auto& s : samples) s = static_cast<float>(++place);
    ASSERT_TRUE(rig.layer->run_input(samples, std::chrono::microseconds(late * 1000 / 48)));
    rig.clock.advance(std::chrono::microseconds((over == 0 ? n : over) * 1000 / 48));
  }
  // Samples the device holds back, to deliver them late (a sound server that was stopped and goes on
  // from where it stopped).
  void hold(std::size_t n) { rig.clock.advance(std::chrono::microseconds(n * 1000 / 48)); }
  // Samples the device never delivers (a sound server that was stopped and skips what it held).
  void skip(std::size_t n) {
    place += n;
    rig.clock.advance(std::chrono::microseconds(n * 1000 / 48));
  }
  // Samples of the past handed over late, at once.
  void deliver_old(std::uint64_t from, std::size_t n) {
    samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<float>(from + i + 1);
    ASSERT_TRUE(rig.layer->run_input(samples));
  }
};

struct NumberedFrame {
  std::uint64_t number;
  std::uint64_t first;  // the first sample's place on the clock + 1; 0 for a zero sample
  bool stale;
};

struct Owner {
  std::uint64_t number = 0;
  std::vector<NumberedFrame> frames;
  std::vector<float> out = std::vector<float>(960);
  AudioEngine::CaptureBacklog look(AudioEngine& engine) {
    const auto backlog = engine.capture_backlog();
    for (std::size_t i = 0; i < backlog.stale && engine.capture_frame(out); ++i) take(true);
    number += backlog.lost + backlog.missing;
    while (engine.capture_frame(out)) take(false);
    return backlog;
  }
  void take(bool stale) { frames.push_back({number++, static_cast<std::uint64_t>(out[0]), stale}); }
};

// An engine on a clocked microphone and its owner, after a second of the usual 10 ms deliveries, each
// looked at as it comes.
struct ClockedCall {
  FakeRig rig;
  AudioEngine engine = rig.opened();
  ClockedMic mic{rig, 0, {}};
  Owner owner;
  ClockedCall() {
    for (int i = 0; i < 100; ++i) {
      mic.deliver(480);
      owner.look(engine);
    }
  }
};

// After a loss of part of a frame or a shortfall of part of one, every frame the owner sends starts at
// its number × 960 on the clock, as the frames before did: the numbers stand for capture time at the
// far end, and a boundary moved by a part of a frame moves every later frame against the far end's pass.
TEST(EngineCapture, FramesAfterALossOrAShortfallStartWhereTheClockSays) {
  struct Case {
    const char* what;
    std::size_t lost;          // samples the ring has no room for while the owner is held up
    std::size_t skipped;       // samples the device never delivers
    std::size_t late;          // of those, samples handed over late once counted missing
    std::size_t held = 0;      // samples the device holds back, then hands over late...
    std::size_t catch_up = 0;  // ...this many more than 10 ms in each delivery
  };
  const Case cases[] = {
      {"a loss of five frames and 100 samples", 5 * 960 + 100, 0, 0},
      {"a loss of 300 samples", 300, 0, 0},
      {"a device 12.5 frames short", 0, 12000, 0},
      {"a device 12.5 frames short, 6.3 frames of it handed over late", 0, 12000, 6048},
      {"a device that holds back 12.5 frames and hands them over 50 samples at a time", 0, 0, 0, 12000, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClockedCall call;
    const std::uint64_t event = call.mic.place;
    if (c.lost != 0) {
      // The owner is held up while the device goes on, and the last delivery finds room for part of it.
      const std::size_t room = call.engine.io()->capture.capacity() - call.engine.io()->capture.occupied_len();
      for (std::size_t left = room + c.lost; left != 0;) {
        const std::size_t n = std::min<std::size_t>(left, 480);
        call.mic.deliver(n);
        left -= n;
      }
      call.owner.look(call.engine);
    }
    if (c.skipped != 0) call.mic.skip(c.skipped);
    if (c.held != 0) call.mic.hold(c.held);
    std::uint64_t after = call.mic.place;
    for (int i = 0; i < 30; ++i) {
      call.mic.deliver(480);
      call.owner.look(call.engine);
    }
    // Handed over together with the usual 10 ms.
    if (c.late != 0) call.mic.deliver_old(event, c.late);
    for (std::size_t caught = 0; caught < c.held; caught += c.catch_up) {
      call.mic.deliver(480 + std::min(c.catch_up, c.held - caught), 480);
      call.owner.look(call.engine);
    }
    // Frames of what was held back were sent in the place of the silent ones, or left out.
    if (c.held != 0) after = call.mic.place;
    for (int i = 0; i < 120; ++i) {
      call.mic.deliver(480);
      call.owner.look(call.engine);
    }
    EXPECT_EQ(call.owner.number, call.mic.place / 960) << "every frame of the clock has its number";
    EXPECT_LT(call.engine.io()->capture.occupied_len(), 960u) << "no backlog is left waiting";
    std::size_t checked_after = 0;
    for (const auto& f : call.owner.frames) {
      const bool delivered = f.first != 0 && (f.first <= event || f.first > after);
      if (f.stale || !delivered) continue;
      EXPECT_EQ(f.first - 1, f.number * 960) << "frame " << f.number;
      if (f.first > after) ++checked_after;
    }
    EXPECT_GE(checked_after, 50u);
  }
}

// Samples a stall held back and the device layer hands over late, each delivery with the age of its
// newest sample: they keep their numbers, nothing is made up for them and nothing is left out, whether
// the lateness is worked off or stays (a queue in front of the engine that keeps what the stall left).
// Counted from when they came, a lateness that stays looked like samples never delivered, and the
// silent frames made up for it put every later frame that far ahead of its audio. What comes later
// than a frame and a delivery goes silent rather than late to the far end, but a lateness that stays
// becomes the usual within two seconds.
TEST(EngineCapture, LateSamplesWithTheirAgeKeepTheirNumbers) {
  struct Case {
    const char* what;
    std::size_t held;      // samples the device holds back
    std::size_t catch_up;  // more than 10 ms in each delivery after; 0: it stays that late
  };
  const Case cases[] = {
      {"3487 samples held back and late by that for good", 3487, 0},
      {"4.5 frames held back and late by that for good", 4320, 0},
      {"300 ms held back, then worked off 600 samples a delivery", 14400, 600},
      {"300 ms held back, then worked off 24 samples a delivery", 14400, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClockedCall call;
    call.mic.hold(c.held);
    std::uint64_t missing = 0;
    std::uint64_t left_out = 0;
    std::size_t late = c.held;
    std::size_t sent_late = 0;
    for (int i = 0; i < 500; ++i) {
      const std::size_t extra = std::min(c.catch_up, late);
      call.mic.deliver(480 + extra, 480, late);
      // Later than a frame and the largest delivery.
      const bool frame_late = late > 960 + 480 + c.catch_up;
      late -= extra;
      const std::size_t before = call.owner.frames.size();
      const auto backlog = call.owner.look(call.engine);
      missing += backlog.missing + backlog.lost;
      left_out += backlog.surplus;
      if (frame_late && i < 100) {
        sent_late += std::count_if(call.owner.frames.begin() + static_cast<std::ptrdiff_t>(before),
                                   call.owner.frames.end(), [](const NumberedFrame& f) { return !f.stale; });
      }
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(left_out, 0u);
    EXPECT_EQ(call.engine.capture_missing(), 0u);
    EXPECT_EQ(sent_late, 0u) << "frames more than a frame late in the first second were sent";
    std::size_t checked = 0;
    for (const auto& f : call.owner.frames) {
      if (f.stale) {
        EXPECT_LT(f.number, 50u + 150u) << "still stale after three seconds";
        continue;
      }
      EXPECT_EQ(f.first - 1, f.number * 960) << "frame " << f.number;
      ++checked;
    }
    EXPECT_GE(checked, 100u);
  }
}

}  // namespace
}  // namespace dovrin::audio
