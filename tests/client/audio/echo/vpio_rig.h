#pragma once
// A voice-processing unit started over the scripted fake, with its rings and stats at hand.

#include <memory>
#include <utility>

#include "client/audio/echo/fake_voice_unit.h"
#include "client/audio/echo/vpio.h"
#include "runtime/clock.h"

namespace dovrin::audio {

struct VpioRig {
  static constexpr std::size_t kCapacity = 12032;
  std::shared_ptr<FakeVoiceScript> script = std::make_shared<FakeVoiceScript>();
  FakeVoiceComponents components{script};
  rt::ManualClock clock;
  std::shared_ptr<StreamStats> stats = std::make_shared<StreamStats>();
  rt::SpscConsumer<float> capture;   // what the input callback pushed
  rt::SpscProducer<float> playback;  // what the render callback plays

  // Starts a unit with `settings` (the backend's own by default).
  std::expected<std::unique_ptr<Vpio>, AudioError> start(VpioSettings settings = {48000, false, false, true},
                                                         std::size_t capacity = kCapacity) {
    auto [capture_in, capture_out] = rt::spsc_ring<float>(capacity);
    auto [playback_in, playback_out] = rt::spsc_ring<float>(capacity);
    capture = std::move(capture_out);
    playback = std::move(playback_in);
    return Vpio::start(components, settings, std::move(capture_in), std::move(playback_out), capacity, stats, clock);
  }
};

}  // namespace dovrin::audio
