// The echo-cancelling backend: the voice-processing unit behind the `AudioBackend` interface.

#include <fmt/format.h>

#include "client/audio/echo/vpio.h"
#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::audio {

namespace {

// Offers the voice-processing unit as an ordinary audio backend. open() makes two rings, gives
// Vpio the capture producer and the playback consumer, and returns the opposite ends in AudioIo
// with the shared stats and the running unit. Output-only opening is refused, and the device
// choice matters only to target_ids(), which passes it on to the plain device code.
constexpr const char* kTarget = "client::audio::vpio";

std::string debug_form(const std::optional<bool>& value) {
  // "None" means the unit could not report a value, which the log keeps apart from a reported
  // false.
  if (!value) return "None";
  return *value ? "Some(true)" : "Some(false)";
}

std::string debug_form(const std::optional<std::pair<bool, std::uint32_t>>& value) {
  if (!value) return "None";
  // An advanced mode at level 10 reads "Some((true, 10))".
  return fmt::format("Some(({}, {}))", value->first, value->second);
}

// The name of the system default device of a direction; empty when there is none.
std::string default_name(DeviceLayer& layer, Side side) {
  auto device = layer.default_device(side);
  return device ? device::device_name(layer, *device) : std::string();
}

}  // namespace

std::expected<AudioIo, AudioError> VoiceProcessing::open(const DeviceChoice&) {
  auto [capture_producer, capture_consumer] = rt::spsc_ring<float>(kRing);
  auto [playback_producer, playback_consumer] = rt::spsc_ring<float>(kRing);
  auto stats = std::make_shared<StreamStats>();
  // The settings are positional: 48 kHz, AGC off, bypass off, ducking requested. A unit that
  // refuses ducking still starts. On failure TRY returns here, and the remaining ring ends and
  // stats are released with the locals.
  auto vpio = TRY(Vpio::start(*components_, VpioSettings{48000, false, false, true}, std::move(capture_producer),
                              std::move(playback_consumer), kRing, stats, *clock_));

  AudioIo io;
  io.ids = device::default_ids(*layer_);
  io.input_name = default_name(*layer_, Side::Input);
  io.output_name = default_name(*layer_, Side::Output);
  const Vpio& unit = *vpio;
  log::info(kTarget, "voice processing unit started (echo cancellation on)",
            {{"input", io.input_name},
             {"output", io.output_name},
             {"hw_in_rate", unit.hw_in_rate()},
             {"hw_in_channels", unit.hw_in_channels()},
             {"hw_out_rate", unit.hw_out_rate()},
             {"hw_out_channels", unit.hw_out_channels()},
             {"max_frames", unit.max_frames()},
             {"agc", debug_form(unit.agc())},
             {"ducking", debug_form(unit.ducking())},
             {"ring", kRing}});
  io.capture = std::move(capture_consumer);
  io.playback = std::move(playback_producer);
  io.stats = std::move(stats);
  io.input_rate = 48000;
  io.output_rate = 48000;
  // Moving the pointer leaves the Vpio object at its address. Whoever holds the AudioIo now owns
  // it, and destroying the streams stops the unit.
  io.streams = std::move(vpio);
  return io;
}

std::expected<AudioIo, AudioError> VoiceProcessing::open_output(const DeviceChoice&) {
  return std::unexpected(AudioError::NoDefault{Side::Output});
}

std::pair<DeviceIds, bool> VoiceProcessing::target_ids(const DeviceChoice& choice) {
  return device::target_ids(*layer_, choice);
}

}  // namespace dovrin::audio
