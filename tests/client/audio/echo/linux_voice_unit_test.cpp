// The Linux unit over the fake device layer, streams driven by hand: what it opens, what its
// properties accept and read back, the far end it plays, the 10 ms microphone blocks it delivers
// (unchanged while bypassed), and that dropping it stops the streams.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/audio/echo/linux_voice_unit.h"
#include "client/audio/echo/vpio.h"
#include "tests/client/audio/devices/fake_rig.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;

struct LinuxRig : FakeRig {
  std::unique_ptr<AudioBackend> backend = make_voice_processing(layer, clock);
  std::optional<AudioIo> io;
  Vpio* vpio = nullptr;
  LinuxVoiceUnit* unit = nullptr;

  void open() {
    auto opened = backend->open({});
    ASSERT_TRUE(opened) << opened.error().message();
    io.emplace(std::move(*opened));
    vpio = dynamic_cast<Vpio*>(io->streams.get());
    ASSERT_NE(vpio, nullptr);
    unit = dynamic_cast<LinuxVoiceUnit*>(&vpio->unit());
    ASSERT_NE(unit, nullptr);
  }
};

TEST(LinuxVoiceUnit, OpensMonoStreamsOnTheDefaultDevicesAndReadsBack) {
  LinuxRig rig;
  rig.open();
  const auto streams = rig.layer->streams();
  ASSERT_EQ(streams.size(), 2u);
  for (const auto& stream : streams) {
    EXPECT_TRUE(stream.started);
    EXPECT_EQ(stream.config.rate, 48000u);
    EXPECT_EQ(stream.config.channels, 1u);
  }
  EXPECT_EQ(rig.vpio->hw_in_rate(), 48000.0);
  EXPECT_EQ(rig.vpio->hw_in_channels(), 1u);
  EXPECT_EQ(rig.vpio->hw_out_channels(), 2u) << "the speaker's own layout";
  EXPECT_EQ(rig.vpio->max_frames(), LinuxVoiceUnit::kMaxFramesPerSlice);
  EXPECT_EQ(rig.vpio->agc(), false);
  EXPECT_EQ(rig.vpio->bypass_read_back(), false);
  EXPECT_EQ(rig.vpio->ducking(), std::nullopt);
  EXPECT_EQ(rig.io->input_name, "Mic");
  EXPECT_EQ(rig.io->ids.output, "spk-1");

  rig.io.reset();
  EXPECT_TRUE(rig.layer->streams().empty()) << "dropping the unit stops its streams";
}

TEST(LinuxVoiceUnit, WhatItAcceptsAndRefusesWithTheCause) {
  LinuxRig rig;
  LinuxVoiceUnit unit(rig.layer);
  EXPECT_EQ(unit.set_client_rate(Bus::Mic, 44100),
            std::unexpected(UnitError{"WebRTC echo cancellation runs at 48000 Hz, not 44100 Hz"}));
  EXPECT_TRUE(unit.set_client_rate(Bus::Mic, 48000));
  EXPECT_EQ(unit.set_ducking(Ducking{true, kDuckingLevelMin}),
            std::unexpected(UnitError{"fake device layer has no ducking of other audio"}));
  EXPECT_EQ(unit.start(), std::unexpected(UnitError{"the unit is not initialized"}));
  ASSERT_TRUE(unit.initialize());
  EXPECT_EQ(unit.enable(Bus::Mic), std::unexpected(UnitError{"the buses of an initialized unit cannot change"}));
  EXPECT_TRUE(unit.set_agc(true));
  EXPECT_EQ(unit.agc(), true);
  EXPECT_EQ(unit.max_frames(), LinuxVoiceUnit::kMaxFramesPerSlice);
  std::vector<float> mic(480);
  EXPECT_EQ(unit.render_mic(mic), std::unexpected(UnitError{"480 microphone frames asked, 0 ready"}))
      << "outside the input callback nothing is ready";
}

TEST(LinuxVoiceUnit, WithoutAMicrophoneTheStartFails) {
  LinuxRig rig;
  rig.layer->set_default(Direction::Input, std::nullopt);
  auto opened = rig.backend->open({});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "voice processing unit: start failed (fake device layer: no default input device)");
  EXPECT_TRUE(rig.layer->streams().empty());
}

TEST(LinuxVoiceUnit, PlaysTheFarEndAndDeliversTenMillisecondMicrophoneBlocks) {
  LinuxRig rig;
  rig.open();
  // The speaker plays what the engine queued, once 20 ms is there.
  std::vector<float> frame(960);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = 0.2f * std::sin(static_cast<float>(i) * 0.05f);
  rig.io->playback.push_slice(frame);
  EXPECT_EQ(rig.layer->run_output(960), frame);
  EXPECT_EQ(rig.io->stats->output_played_frames.load(), 960u);

  // 1000 microphone samples make two 480-sample blocks; 40 wait for the next. The first block is
  // paired with the newest speaker block; the second waits for the speaker's next block.
  ASSERT_TRUE(rig.feed(1000, 0.1f));
  EXPECT_EQ(rig.io->capture.occupied_len(), 480u);
  rig.layer->run_output(480);
  EXPECT_EQ(rig.io->capture.occupied_len(), 960u);
  EXPECT_EQ(rig.io->stats->input_callbacks.load(), 2u);
  EXPECT_EQ(rig.io->stats->input_last_frames.load(), 480u);
  EXPECT_EQ(rig.unit->metrics().cancelled, 2u);
  rig.layer->run_output(480);
  ASSERT_TRUE(rig.feed(440, 0.1f));
  EXPECT_EQ(rig.io->capture.occupied_len(), 1440u);

  // Bypassed, the microphone passes unchanged and the canceller is not used.
  ASSERT_TRUE(rig.vpio->request_bypass(true));
  for (int i = 0; i < 2000 && rig.vpio->bypass_status() != BypassState::Bypassed; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(rig.vpio->bypass_status(), BypassState::Bypassed);
  rig.io->capture.clear();
  std::vector<float> mic(480);
  for (std::size_t i = 0; i < mic.size(); ++i) mic[i] = 0.001f * static_cast<float>(i);
  ASSERT_TRUE(rig.layer->run_input(mic));
  std::vector<float> got(480);
  ASSERT_EQ(rig.io->capture.pop_slice(got), 480u);
  EXPECT_EQ(got, mic);
  EXPECT_EQ(rig.unit->metrics().cancelled, 3u);

  rig.layer->raise_error(Direction::Input, StreamErrorKind::Xrun);
  EXPECT_EQ(rig.unit->metrics().stream_errors, 1u);
}

}  // namespace
}  // namespace dovrin::audio

namespace dovrin::audio {
namespace {

TEST(LinuxVoiceUnit, TheVoiceTestEngineOpensThroughTheUnit) {
  FakeRig rig;
  auto engine = AudioEngine::with_choice({std::nullopt, std::nullopt, true}, rig.layer, rig.clock);
  ASSERT_TRUE(engine) << engine.error().message();
  EXPECT_EQ(engine->echo_status(), EchoStatus::On);
  ASSERT_NE(engine->io(), nullptr);
  const auto* vpio = dynamic_cast<const Vpio*>(engine->io()->streams.get());
  ASSERT_NE(vpio, nullptr);

  // A named device keeps the plain streams.
  auto named = AudioEngine::with_choice({std::string("Mic"), std::nullopt, true}, rig.layer, rig.clock);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->echo_status(), EchoStatus::DeviceNamed);
  EXPECT_EQ(dynamic_cast<const Vpio*>(named->io()->streams.get()), nullptr);
}

}  // namespace
}  // namespace dovrin::audio
