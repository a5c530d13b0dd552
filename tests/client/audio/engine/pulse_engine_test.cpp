// The engine on real PulseAudio streams against a private daemon with null devices: exact frames from a
// 44.1 kHz source, a tone that reaches the sink, and the rebuild when the default sink changes.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <stop_token>
#include <thread>

#include "client/audio/engine/engine.h"
#include "client/audio/devices/pulse_layer.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "tests/support/pulse_daemon.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;
using testing::PulseDaemon;

class PulseEngineTest : public ::testing::Test {
 protected:
  // Starts the daemon with the default devices plus `extra` modules, and connects a layer to it.
  void start(const std::vector<std::string>& extra) {
    auto modules = PulseDaemon::default_modules();
    modules.insert(modules.end(), extra.begin(), extra.end());
    auto started = PulseDaemon::start(modules);
    if (!started) GTEST_SKIP() << "no PulseAudio daemon could be started: " << started.error();
    daemon_ = std::move(*started);
    auto layer = PulseLayer::connect(daemon_->server());
    ASSERT_TRUE(layer) << layer.error();
    layer_ = *layer;
  }

  AudioEngine open_engine(bool mic, const rt::Clock& clock) {
    AudioEngine engine =
        AudioEngine::closed(DeviceChoice{}, mic, std::make_unique<PlainStreams>(layer_), nullptr, clock);
    auto opened = engine.reopen();
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
    return engine;
  }

  // The index of a sink in `pactl list sinks short`.
  std::string sink_index(const std::string& name) {
    std::istringstream lines(daemon_->pactl({"list", "sinks", "short"}).value_or(""));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string index, sink;
      fields >> index >> sink;
      if (sink == name) return index;
    }
    return "?";
  }

  // Waits until the layer has heard of a server event after the first `events`.
  bool heard_since(std::uint64_t events) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (layer_->change_events() <= events) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  std::unique_ptr<PulseDaemon> daemon_;
  std::shared_ptr<PulseLayer> layer_;
};

TEST_F(PulseEngineTest, DeliversExactFramesFromA44kSource) {
  // The microphone is the monitor of a 44.1 kHz null sink that a player feeds with a 1 kHz tone.
  start({"module-null-sink sink_name=gen44 rate=44100 sink_properties=device.description=Generator"});
  if (!daemon_) return;
  ASSERT_TRUE(daemon_->pactl({"set-default-source", "gen44.monitor"}));
  // A tenth of a second holds 100 whole periods, so played one after another they make one unbroken
  // tone for as long as the test needs it.
  std::vector<float> tone(44100 / 10);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / 44100.0));
  }
  std::jthread player([&](std::stop_token stop) { EXPECT_TRUE(daemon_->play_until("gen44", 44100, tone, stop)); });

  log::CaptureSink sink;
  AudioEngine engine = open_engine(true, rt::system_clock());
  ASSERT_NE(engine.io(), nullptr);
  EXPECT_EQ(engine.input_rate(), 44100u);
  EXPECT_EQ(engine.capture_need(), 882u);
  auto opened = sink.with_message("audio devices opened");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].field("resample_in"), "true");
  EXPECT_EQ(opened[0].field("resample_out"), "false");

  // Frames taken as the session loop does, every one exactly 960 samples: at least 1.5 s of them, and
  // half a second more once the tone has reached the microphone (the player starts in its own time).
  std::vector<float> frame(960);
  std::vector<float> all;
  std::size_t frames = 0;
  std::optional<std::size_t> heard_at;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((frames < 75 || !heard_at || frames < *heard_at + 25) && std::chrono::steady_clock::now() < deadline) {
    if (engine.capture_frame(frame)) {
      ++frames;
      all.insert(all.end(), frame.begin(), frame.end());
      if (!heard_at && testing::tone_amplitude(frame, 1000.0, 48000.0) > 0.45) heard_at = frames;
    } else {
      std::this_thread::sleep_for(2ms);
    }
  }
  player.request_stop();
  player.join();
  ASSERT_TRUE(heard_at) << "the tone never reached the microphone";
  ASSERT_GE(frames, *heard_at + 25);
  EXPECT_GE(frames, 75u);
  EXPECT_EQ(all.size(), frames * 960);
  // The last half second holds the tone, converted to 48 kHz at its level.
  std::vector<float> tail(all.end() - 24000, all.end());
  EXPECT_NEAR(testing::tone_amplitude(tail, 1000.0, 48000.0), 0.5, 0.05);
  EXPECT_LT(testing::tone_amplitude(tail, 440.0, 48000.0), 0.01);
}

TEST_F(PulseEngineTest, PlaysAToneThatTheSinkMonitorHears) {
  start({});
  if (!daemon_) return;
  AudioEngine engine = open_engine(false, rt::system_clock());
  ASSERT_NE(engine.io(), nullptr);
  EXPECT_EQ(engine.io()->output_name, "Speaker");

  std::atomic<bool> done{false};
  std::expected<std::vector<float>, std::string> recorded;
  std::thread recorder([&] {
    recorded = daemon_->record("spk.monitor", 48000, 48000 * 2);
    done = true;
  });
  // Fed as the session loop feeds it: one frame every 20 ms by the clock, the frames missed after a late
  // wake-up queued at once, and a frame the engine refuses is dropped. Retrying a refused frame at once
  // would keep the queue at its limit, and the engine rightly cuts such a standing backlog, mid-tone.
  std::vector<float> frame(960);
  std::size_t n = 0;
  auto next = std::chrono::steady_clock::now();
  while (!done) {
    while (next <= std::chrono::steady_clock::now()) {
      for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<float>(
            0.5 * std::sin(2.0 * std::numbers::pi * 660.0 * static_cast<double>(n * 960 + i) / 48000.0));
      }
      ++n;
      engine.play_frame(frame);
      next += 20ms;
    }
    std::this_thread::sleep_until(next);
  }
  recorder.join();
  ASSERT_TRUE(recorded) << recorded.error();
  // The recording after its first 200 ms (the stream's start), in 50 ms windows (33 whole periods): the
  // tone at its frequency and level, and nothing else, in the best window. A late wake-up of this test
  // under load leaves a gap, and a gap spreads energy over every frequency of its window; short windows
  // over the whole recording keep one such gap from spoiling them all.
  double best = 0.0;
  double other = 0.0;
  for (std::size_t start = 9600; start + 2400 <= recorded->size(); start += 2400) {
    std::vector<float> window(recorded->begin() + static_cast<std::ptrdiff_t>(start),
                              recorded->begin() + static_cast<std::ptrdiff_t>(start + 2400));
    const double tone = testing::tone_amplitude(window, 660.0, 48000.0);
    if (tone > best) {
      best = tone;
      other = testing::tone_amplitude(window, 440.0, 48000.0);
    }
  }
  EXPECT_NEAR(best, 0.5, 0.02);
  EXPECT_LT(other, 0.02);
  EXPECT_GT(engine.io()->stats->output_played_frames, 48000u);
}

TEST_F(PulseEngineTest, RebuildsOnANewDefaultSinkWithItsLogLines) {
  start({"module-null-sink sink_name=spk2 rate=44100 sink_properties=device.description=Headphones"});
  if (!daemon_) return;
  log::CaptureSink sink;
  rt::ManualClock clock;
  AudioEngine engine = open_engine(true, clock);
  ASSERT_NE(engine.io(), nullptr);
  EXPECT_EQ(engine.ids().output, "spk");

  auto step = [&](int calls) {
    int rebuilt = 0;
    for (int i = 0; i < calls; ++i) {
      clock.advance(20ms);
      if (engine.maybe_rebuild(clock.now())) ++rebuilt;
    }
    return rebuilt;
  };
  EXPECT_EQ(step(150), 0);  // 3 s steady
  EXPECT_EQ(sink.with_message("audio streams report after open").size(), 1u);

  const auto events = layer_->change_events();
  ASSERT_TRUE(daemon_->pactl({"set-default-sink", "spk2"}));
  ASSERT_TRUE(heard_since(events));
  EXPECT_EQ(step(60), 0);  // the next device check sees it and settles
  ASSERT_EQ(sink.with_message("default devices changed").size(), 1u);
  ASSERT_EQ(sink.with_message("device change seen, waiting for devices to settle").size(), 1u);
  // The open stream is pinned: the server did not move it to the new default.
  auto inputs = daemon_->pactl({"list", "sink-inputs", "short"});
  ASSERT_TRUE(inputs);
  std::istringstream first(*inputs);
  std::string input_index, on_sink;
  first >> input_index >> on_sink;
  EXPECT_EQ(on_sink, sink_index("spk"));

  EXPECT_EQ(step(150), 1);
  auto starting = sink.with_message("audio rebuild starting");
  ASSERT_EQ(starting.size(), 1u);
  EXPECT_EQ(starting[0].field("reason"), "default device changed");
  EXPECT_EQ(starting[0].field("old_output"), "Speaker");
  const int waited = std::stoi(starting[0].field("waited_ms"));
  EXPECT_GE(waited, 1480);
  EXPECT_LE(waited, 1560);
  auto rebuilt = sink.with_message("audio rebuilt");
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(rebuilt[0].field("reason"), "default device changed");
  EXPECT_EQ(rebuilt[0].field("rebuilds"), "1");
  EXPECT_EQ(engine.io()->output_name, "Headphones");
  EXPECT_EQ(engine.io()->output_rate, 44100u);
  EXPECT_EQ(engine.ids().output, "spk2");
  EXPECT_EQ(engine.rebuilds(), 1u);
  EXPECT_EQ(step(100), 0);  // steady on the new sink
}

// Each listing asks the server's main thread several questions, and the device check runs on the
// audio loop: while the server reports no change the checks must not ask again, and the first change is
// still seen. A named choice takes the other path of the check (listing at most once a second).
TEST_F(PulseEngineTest, AsksTheServerAboutDevicesOnlyAfterItReportsAChange) {
  start({"module-null-sink sink_name=spk2 rate=48000 sink_properties=device.description=Headphones"});
  if (!daemon_) return;
  for (const auto& choice : {DeviceChoice{}, DeviceChoice{std::nullopt, std::string("Speaker"), false}}) {
    SCOPED_TRACE(choice.output.value_or("default"));
    ASSERT_TRUE(daemon_->pactl({"set-default-sink", "spk"}));
    log::CaptureSink sink;
    rt::ManualClock clock;
    AudioEngine engine = AudioEngine::closed(choice, true, std::make_unique<PlainStreams>(layer_), nullptr, clock);
    ASSERT_TRUE(engine.reopen());
    auto step = [&](int calls) {
      for (int i = 0; i < calls; ++i) {
        clock.advance(20ms);
        engine.maybe_rebuild(clock.now());
      }
    };
    // Starting the streams woke their devices, and the server reports that. A round trip of our own:
    // every event the server sent before its answer has come in by then.
    ASSERT_TRUE(layer_->devices());
    step(50);
    const auto asked = layer_->round_trips();
    step(250);  // 5 s of checks with nothing changing
    EXPECT_EQ(layer_->round_trips(), asked);
    EXPECT_TRUE(sink.with_message("default devices changed").empty());

    const auto events = layer_->change_events();
    ASSERT_TRUE(daemon_->pactl({"set-default-sink", "spk2"}));
    ASSERT_TRUE(heard_since(events));
    step(60);
    EXPECT_GT(layer_->round_trips(), asked);
    if (!choice.output) {
      EXPECT_EQ(sink.with_message("default devices changed").size(), 1u);
    }
  }
}

TEST_F(PulseEngineTest, RebuildsWhenItsSinkDisappears) {
  start({"module-null-sink sink_name=spk2 rate=48000 sink_properties=device.description=Headphones"});
  if (!daemon_) return;
  log::CaptureSink sink;
  rt::ManualClock clock;
  AudioEngine engine = open_engine(true, clock);
  ASSERT_NE(engine.io(), nullptr);
  ASSERT_EQ(engine.io()->output_name, "Speaker");

  // Unload the sink the output stream is pinned to: the server kills the stream.
  std::string module;
  std::istringstream lines(daemon_->pactl({"list", "modules", "short"}).value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("sink_name=spk ") != std::string::npos) module = line.substr(0, line.find('\t'));
  }
  ASSERT_FALSE(module.empty());
  ASSERT_TRUE(daemon_->pactl({"unload-module", module}));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!engine.io()->stats->failed && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(engine.io()->stats->failed);

  int rebuilt = 0;
  for (int i = 0; i < 200 && rebuilt == 0; ++i) {
    clock.advance(20ms);
    if (engine.maybe_rebuild(clock.now())) ++rebuilt;
  }
  ASSERT_EQ(rebuilt, 1);
  EXPECT_EQ(sink.with_message("audio rebuilt").back().field("reason"), "stream error");
  EXPECT_EQ(engine.io()->output_name, "Headphones");
  EXPECT_FALSE(engine.io()->stats->failed);
}

}  // namespace
}  // namespace dovrin::audio
