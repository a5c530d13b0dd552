// The Linux unit over the fake device layer, streams driven by hand: what it opens, what its
// properties accept and read back, the far end it plays, the 10 ms microphone blocks it delivers
// (unchanged while bypassed), and that dropping it stops the streams.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "client/audio/echo/linux_voice_unit.h"
#include "client/audio/echo/vpio.h"
#include "tests/client/audio/devices/fake_rig.h"
#include "tests/client/audio/echo/echo_measure.h"
#include "tests/client/audio/ns/ns_signals.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t kBlock = 480;  // 10 ms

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
  for (int i = 0; i < 20000 && rig.vpio->bypass_status() != BypassState::Bypassed; ++i)
    std::this_thread::sleep_for(1ms);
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

TEST(LinuxVoiceUnit, CancelsTheEchoWhenTheCallbacksComeLateAndInBurstsAndKeepsTheTalker) {
  // A device clock of 10 ms ticks: the speaker asks for the block two ticks ahead, the microphone
  // hears what was played through a room, plus a talker in the last 4 s. Now and then the callbacks
  // stall for 2 to 9 ticks and then come in a burst, every microphone block first; a block asked for
  // more than two ticks late was played as silence (the sound server skips it), as on a busy machine.
  constexpr std::size_t kTicks = 1600;  // 16 s
  constexpr std::size_t kTalkFrom = 1200;
  const auto speech = ns_signals::speech();
  ASSERT_GT(speech.size(), 48000u) << "espeak-ng produced no speech";
  const auto other = ns_signals::speech("Seven green bottles are standing on the wall, and one of them may fall.");
  ASSERT_GT(other.size(), 48000u);

  std::mt19937 random(11);
  std::vector<std::size_t> stalls;  // the ticks each burst of callbacks covers
  for (std::size_t tick = 0; tick < kTicks;) {
    const std::size_t stall = tick > 100 && random() % 8 == 0 ? 2 + random() % 8 : 1;
    stalls.push_back(std::min(stall, kTicks - tick));
    tick += stalls.back();
  }
  // What the speaker is given, what it plays and what the microphone hears.
  std::vector<float> far((kTicks + 3) * kBlock, 0.0f);  // the speaker's ring stays 20 ms ahead
  for (std::size_t i = 0; i < kTalkFrom * kBlock; ++i) far[i] = speech[i % speech.size()];
  std::vector<float> played(far.begin(), far.begin() + static_cast<std::ptrdiff_t>(kTicks * kBlock));
  for (std::size_t tick = 0; const std::size_t stall : stalls) {
    for (std::size_t k = 0; k + 2 < stall; ++k) {  // asked at tick + k, played at tick + k + 2, given at tick + stall
      const std::size_t block = tick + k + 2;
      if (block < kTicks) std::fill_n(played.begin() + static_cast<std::ptrdiff_t>(block * kBlock), kBlock, 0.0f);
    }
    tick += stall;
  }
  std::vector<float> near = echo_measure::synthetic_room(played);
  std::vector<float> talker(near.size(), 0.0f);
  for (std::size_t i = kTalkFrom * kBlock, j = 0; i < talker.size(); ++i, j = (j + 1) % other.size()) {
    talker[i] = other[j];
  }
  for (std::size_t i = 0; i < near.size(); ++i) near[i] += talker[i];

  LinuxRig rig;
  rig.open();
  std::vector<float> out;
  std::vector<float> drained(4096);
  std::size_t given = 0;
  const auto ask_speaker = [&](std::size_t block) {
    while (given < (block + 3) * kBlock) {
      const std::size_t n = rig.io->playback.push_slice(std::span<const float>(far).subspan(given, kBlock));
      ASSERT_EQ(n, kBlock);
      given += n;
    }
    rig.layer->run_output(kBlock);
  };
  ask_speaker(0);
  ask_speaker(1);
  for (std::size_t tick = 0; const std::size_t stall : stalls) {
    for (std::size_t k = 0; k < stall; ++k) {
      ASSERT_TRUE(rig.layer->run_input(std::span<const float>(near).subspan((tick + k) * kBlock, kBlock)));
    }
    for (std::size_t k = 0; k < stall; ++k) {
      if (tick + k + 2 < kTicks) ask_speaker(tick + k + 2);
    }
    while (const std::size_t n = rig.io->capture.pop_slice(drained))
      out.insert(out.end(), drained.begin(), drained.begin() + n);
    tick += stall;
  }
  ASSERT_GE(out.size(), (kTicks - 2) * kBlock);

  const auto energy = [](const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from * kBlock; i < to * kBlock; ++i) sum += static_cast<double>(v[i]) * v[i];
    return sum;
  };
  // Echo alone from 6 s on, and the talker alone once the last echo has died away.
  const double erle = 10.0 * std::log10(energy(near, 600, kTalkFrom) / energy(out, 600, kTalkFrom));
  const double kept =
      10.0 * std::log10(energy(out, kTalkFrom + 20, kTicks - 2) / energy(talker, kTalkFrom + 20, kTicks - 2));
  EXPECT_GE(erle, 30.0);
  EXPECT_NEAR(kept, 0.0, 1.0);
  EXPECT_EQ(rig.unit->metrics().unpaired, 0u);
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
