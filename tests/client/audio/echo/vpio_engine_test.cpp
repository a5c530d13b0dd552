// The engine's echo-cancelling path with the real unit code over the scripted fake: opening through the
// unit, the bypass while paused, and the stall rule with its rebuilds, on injected time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "client/audio/engine/engine.h"
#include "client/audio/devices/fake_backend.h"
#include "client/audio/echo/vpio.h"
#include "runtime/log.h"
#include "tests/client/audio/devices/fake_rig.h"
#include "tests/client/audio/echo/vpio_rig.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStalled = "voice processing unit stopped calling back, rebuilding";
constexpr const char* kGivenUp = "voice processing unit keeps stalling, using the devices without echo cancellation";

// The engine rig's devices and clock, with the echo-cancelling backend over the scripted unit.
struct EngineRig : FakeRig {
  std::shared_ptr<FakeVoiceScript> script = std::make_shared<FakeVoiceScript>();

  AudioEngine opened_with_unit() {
    auto backend = std::make_unique<VoiceProcessing>(std::make_shared<FakeVoiceComponents>(script), layer, clock);
    AudioEngine engine = AudioEngine::closed({std::nullopt, std::nullopt, true}, true,
                                             std::make_unique<PlainStreams>(layer), std::move(backend), clock);
    auto opened = engine.reopen();
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
    return engine;
  }

  // Runs the loop for `span` in 100 ms steps: the unit calls back (unless a direction is stalled), the
  // engine checks. Answers how many rebuilds happened.
  int run(AudioEngine& engine, std::chrono::milliseconds span) {
    int rebuilt = 0;
    for (auto t = 0ms; t < span; t += 100ms) {
      clock.advance(100ms);
      script->pump(480);
      if (engine.maybe_rebuild(clock.now())) ++rebuilt;
    }
    return rebuilt;
  }
};

bool on_unit(const AudioEngine& engine) {
  return engine.io() != nullptr && dynamic_cast<const Vpio*>(engine.io()->streams.get()) != nullptr;
}

TEST(VpioEngine, OpensThroughTheUnitAtFortyEightKilohertz) {
  log::CaptureSink sink;
  EngineRig rig;
  AudioEngine engine = rig.opened_with_unit();
  ASSERT_TRUE(on_unit(engine));
  EXPECT_EQ(engine.echo_status(), EchoStatus::On);
  EXPECT_EQ(engine.stream_state(), StreamState::MicOpen);
  const AudioIo& io = *engine.io();
  EXPECT_EQ(io.input_rate, 48000u);
  EXPECT_EQ(io.output_rate, 48000u);
  EXPECT_EQ(io.input_name, "Mic");
  EXPECT_EQ(io.output_name, "Speaker");
  EXPECT_EQ(io.ids.input, "mic-1");
  EXPECT_EQ(io.capture.capacity(), VoiceProcessing::kRing);
  EXPECT_EQ(io.playback.capacity(), VoiceProcessing::kRing);

  const auto started = sink.with_message("voice processing unit started (echo cancellation on)");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].field("input"), "Mic");
  EXPECT_EQ(started[0].field("max_frames"), "1156");
  EXPECT_EQ(started[0].field("hw_out_channels"), "2");
  EXPECT_EQ(started[0].field("agc"), "Some(false)");
  EXPECT_EQ(started[0].field("ducking"), "Some((true, 10))");
  EXPECT_EQ(started[0].field("ring"), "12032");

  // A frame played goes out through the render callback; the microphone comes back as a frame.
  std::vector<float> frame(960, 0.25f);
  ASSERT_TRUE(engine.play_frame(frame));
  std::vector<std::vector<float>> out{std::vector<float>(960)};
  ASSERT_TRUE(rig.script->fire_render(960, out));
  EXPECT_EQ(out[0], frame);
  rig.script->queue_mic(std::vector<float>(960, 0.5f));
  ASSERT_TRUE(rig.script->fire_input(960));
  std::vector<float> captured(960);
  ASSERT_TRUE(engine.capture_frame(captured));
  EXPECT_EQ(captured, std::vector<float>(960, 0.5f));

  // The output-only open never goes through the unit.
  VoiceProcessing backend(std::make_shared<FakeVoiceComponents>(rig.script), rig.layer);
  auto output_only = backend.open_output({});
  ASSERT_FALSE(output_only);
  EXPECT_EQ(output_only.error(), AudioError(AudioError::NoDefault{Side::Output}));
}

TEST(VpioEngine, AFailingUnitFallsBackToThePlainStreams) {
  log::CaptureSink sink;
  EngineRig rig;
  rig.script->fail("initialize", "WebRTC audio processing: could not be created");
  AudioEngine engine = rig.opened_with_unit();
  EXPECT_FALSE(on_unit(engine));
  ASSERT_NE(engine.io(), nullptr);
  EXPECT_EQ(engine.echo_status(), EchoStatus::Unavailable);
  const auto warned = sink.with_message(
      "echo cancellation unavailable, using the devices without it: voice processing unit: "
      "initialize failed (WebRTC audio processing: could not be created)");
  EXPECT_EQ(warned.size(), 1u);
}

TEST(VpioEngine, PauseBypassesTheUnitOnItsWorker) {
  EngineRig rig;
  AudioEngine engine = rig.opened_with_unit();
  ASSERT_TRUE(on_unit(engine));
  const auto& vpio = dynamic_cast<const Vpio&>(*engine.io()->streams);
  const auto bypass_sets = [&](const char* call) {
    const auto calls = rig.script->calls();
    return std::count(calls.begin(), calls.end(), call);
  };
  engine.apply_echo_pause();  // bypass read back off, pause off: nothing to do
  EXPECT_EQ(vpio.bypass_status(), BypassState::Pending);
  EXPECT_EQ(bypass_sets("bypass=1"), 0);

  engine.set_echo_pause(true);
  engine.apply_echo_pause();
  for (int i = 0; i < 20000 && vpio.bypass_status() != BypassState::Bypassed; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(vpio.bypass_status(), BypassState::Bypassed);
  for (int i = 0; i < 5; ++i) {
    rig.clock.advance(1s);
    engine.apply_echo_pause();
  }
  EXPECT_EQ(bypass_sets("bypass=1"), 1) << "once applied, no further requests";

  engine.set_echo_pause(false);
  engine.apply_echo_pause();
  EXPECT_EQ(engine.echo_resumed_at(), rig.clock.now());
  for (int i = 0; i < 20000 && vpio.bypass_status() != BypassState::Active; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(vpio.bypass_status(), BypassState::Active);
}

TEST(VpioEngine, AStuckMicrophoneIsRebuiltAfterTwoSeconds) {
  log::CaptureSink sink;
  EngineRig rig;
  AudioEngine engine = rig.opened_with_unit();
  ASSERT_TRUE(on_unit(engine));
  EXPECT_EQ(rig.run(engine, 1s), 0);

  // The microphone stops while the speaker goes on: stalled after 2 s without a change, rebuilt once
  // the watch has settled (1.5 s), onto a fresh unit whose counts start from zero.
  rig.script->stall(Bus::Mic, true);
  EXPECT_EQ(rig.run(engine, 1900ms), 0);
  EXPECT_TRUE(sink.with_message(kStalled).empty());
  EXPECT_EQ(rig.run(engine, 200ms), 0);
  const auto stalled = sink.with_message(kStalled);
  ASSERT_EQ(stalled.size(), 1u);
  EXPECT_EQ(stalled[0].field("stalls"), "1");
  EXPECT_EQ(stalled[0].field("mic_callbacks"), "10");
  EXPECT_EQ(rig.run(engine, 1600ms), 1);
  EXPECT_EQ(rig.script->instances(), 2);
  EXPECT_TRUE(on_unit(engine));
  EXPECT_EQ(engine.io()->stats->input_callbacks.load(), 0u);
  EXPECT_EQ(sink.with_message("audio rebuilt").back().field("reason"), "stream error");
}

TEST(VpioEngine, AUnitThatNeverCallsBackIsGivenUpAtTheThirdStall) {
  log::CaptureSink sink;
  EngineRig rig;
  rig.script->stall(Bus::Mic, true);
  AudioEngine engine = rig.opened_with_unit();
  ASSERT_TRUE(on_unit(engine));
  for (std::size_t stall = 1; stall <= 2; ++stall) {
    SCOPED_TRACE(stall);
    // A unit whose microphone never called back gets 8 s.
    EXPECT_EQ(rig.run(engine, 7900ms), 0);
    EXPECT_EQ(sink.with_message(kStalled).size(), stall - 1);
    EXPECT_EQ(rig.run(engine, 200ms), 0);
    ASSERT_EQ(sink.with_message(kStalled).size(), stall);
    EXPECT_EQ(sink.with_message(kStalled)[stall - 1].field("stalls"), std::to_string(stall));
    EXPECT_EQ(sink.with_message(kStalled)[stall - 1].field("mic_callbacks"), "0");
    EXPECT_EQ(rig.run(engine, 1600ms), 1);
    EXPECT_EQ(rig.script->instances(), static_cast<int>(stall) + 1);
    EXPECT_TRUE(on_unit(engine));
  }

  // The third stall without recovery in between: the engine stops using the unit.
  EXPECT_EQ(rig.run(engine, 8100ms), 0);
  EXPECT_EQ(engine.vpio_stalls(), 3u);
  EXPECT_TRUE(engine.vpio_given_up());
  EXPECT_EQ(sink.with_message(kGivenUp).size(), 1u);
  EXPECT_EQ(rig.run(engine, 1600ms), 1);
  EXPECT_FALSE(on_unit(engine));
  EXPECT_EQ(engine.echo_status(), EchoStatus::Unavailable);
  EXPECT_EQ(rig.script->instances(), 3);
  EXPECT_EQ(engine.stream_state(), StreamState::MicOpen);
}

TEST(VpioEngine, RecoveryBetweenStallsResetsTheCount) {
  log::CaptureSink sink;
  EngineRig rig;
  AudioEngine engine = rig.opened_with_unit();
  EXPECT_EQ(rig.run(engine, 1s), 0);
  for (std::size_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    rig.script->stall(Bus::Mic, true);
    EXPECT_EQ(rig.run(engine, 2100ms), 0);
    ASSERT_EQ(sink.with_message(kStalled).size(), round + 1);
    EXPECT_EQ(sink.with_message(kStalled)[round].field("stalls"), "1");
    EXPECT_EQ(rig.run(engine, 1600ms), 1);
    rig.script->stall(Bus::Mic, false);  // both directions call back on the new unit
    EXPECT_EQ(rig.run(engine, 1s), 0);
    EXPECT_EQ(engine.vpio_stalls(), 0u);
  }
  EXPECT_FALSE(engine.vpio_given_up());
  EXPECT_TRUE(on_unit(engine));
  EXPECT_EQ(sink.with_message(kGivenUp).size(), 0u);
}

}  // namespace
}  // namespace dovrin::audio
