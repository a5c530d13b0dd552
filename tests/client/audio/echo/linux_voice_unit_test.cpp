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

TEST(LinuxVoiceUnit, PropertiesItAcceptsAndRefuses) {
  LinuxRig rig;
  LinuxVoiceUnit unit(rig.layer);
  const auto set = [&](UnitProperty id, UnitScope scope, std::uint32_t element, const auto& value) {
    return unit.set_property(id, scope, element, value_bytes(value));
  };
  EXPECT_EQ(set(UnitProperty::StreamFormat, UnitScope::Output, kMicBus, client_format(44100)),
            unit_status::kFormatNotSupported);
  EXPECT_EQ(set(UnitProperty::StreamFormat, UnitScope::Output, kMicBus, client_format(48000)), unit_status::kOk);
  EXPECT_EQ(set(UnitProperty::StreamFormat, UnitScope::Input, kMicBus, client_format(48000)), -10865)
      << "the hardware side is not writable";
  EXPECT_EQ(set(UnitProperty::OtherAudioDuckingConfiguration, UnitScope::Global, 0, DuckingConfiguration{1, 10}),
            unit_status::kInvalidProperty);
  EXPECT_EQ(set(UnitProperty::EnableIO, UnitScope::Input, kMicBus, std::uint8_t{1}),
            unit_status::kInvalidPropertyValue);
  EXPECT_EQ(unit.start(), unit_status::kUninitialized);
  ASSERT_EQ(unit.initialize(), unit_status::kOk);
  EXPECT_EQ(set(UnitProperty::EnableIO, UnitScope::Input, kMicBus, std::uint32_t{1}),
            unit_status::kCannotDoInCurrentContext);
  EXPECT_EQ(set(UnitProperty::VoiceProcessingEnableAgc, UnitScope::Global, 0, std::uint32_t{1}), unit_status::kOk);
  std::uint32_t agc = 0;
  std::uint32_t size = 0;
  ASSERT_EQ(unit.get_property(UnitProperty::VoiceProcessingEnableAgc, UnitScope::Global, 0,
                              std::as_writable_bytes(std::span<std::uint32_t, 1>(&agc, 1)), size),
            unit_status::kOk);
  EXPECT_EQ(agc, 1u);
  EXPECT_EQ(size, 4u);
}

TEST(LinuxVoiceUnit, WithoutAMicrophoneTheStartFails) {
  LinuxRig rig;
  rig.layer->set_default(Direction::Input, std::nullopt);
  auto opened = rig.backend->open({});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "voice processing unit: start failed (OSStatus -10876)");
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

  // 1000 microphone samples make two 480-sample blocks; 40 wait for the next.
  ASSERT_TRUE(rig.feed(1000, 0.1f));
  EXPECT_EQ(rig.io->capture.occupied_len(), 960u);
  EXPECT_EQ(rig.io->stats->input_callbacks.load(), 2u);
  EXPECT_EQ(rig.io->stats->input_last_frames.load(), 480u);
  EXPECT_EQ(rig.unit->metrics().cancelled, 2u);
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
