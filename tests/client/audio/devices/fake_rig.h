#pragma once
// A fake device layer with a microphone and a speaker, a manual clock, and engines built on them.

#include <memory>
#include <vector>

#include "client/audio/engine/engine.h"
#include "client/audio/devices/fake_backend.h"
#include "runtime/clock.h"

namespace dovrin::audio {

struct FakeRig {
  std::shared_ptr<FakeDeviceLayer> layer = std::make_shared<FakeDeviceLayer>();
  rt::ManualClock clock;
  FakeEchoBackend* echo = nullptr;  // owned by the engine built last with an echo backend

  // "Mic" (input, 48 kHz mono, id mic-1) and "Speaker" (output, 48 kHz stereo, id spk-1), both default.
  FakeRig(std::uint32_t mic_rate = 48000, std::uint32_t speaker_rate = 48000) {
    layer->add({"Mic", "mic-1", StreamConfig{mic_rate, 1}, std::nullopt, {}, {}});
    layer->add({"Speaker", "spk-1", std::nullopt, StreamConfig{speaker_rate, 2}, {}, {}});
    layer->set_default(Direction::Input, "Mic");
    layer->set_default(Direction::Output, "Speaker");
  }

  // An engine with nothing open yet.
  AudioEngine closed(DeviceChoice choice = {}, bool mic = true, bool with_echo = false) {
    std::unique_ptr<AudioBackend> echo_backend;
    if (with_echo) {
      auto backend = std::make_unique<FakeEchoBackend>(layer);
      echo = backend.get();
      echo_backend = std::move(backend);
    }
    return AudioEngine::closed(std::move(choice), mic, std::make_unique<PlainStreams>(layer), std::move(echo_backend),
                               clock);
  }

  // An engine opened like the session's audio worker does (closed, then reopen).
  AudioEngine opened(DeviceChoice choice = {}, bool mic = true, bool with_echo = false) {
    AudioEngine engine = closed(std::move(choice), mic, with_echo);
    auto opened = engine.reopen();
    if (!opened) throw std::runtime_error(opened.error().message());
    return engine;
  }

  // Feeds `frames` mono frames of `value` to the running input stream, the newest taken `age` before.
  bool feed(std::size_t frames, float value = 0.25f, std::chrono::nanoseconds age = {}) {
    std::vector<float> samples(frames, value);
    return layer->run_input(samples, age);
  }
};

}  // namespace dovrin::audio
