#pragma once
// A voice-processing unit: a component that captures the default microphone and plays to the default
// speaker while removing the speaker's sound from the microphone signal. `Vpio` (vpio.h) drives it
// through the narrow interface below, so it runs unchanged over the Linux unit (`linux_voice_unit.h`,
// PulseAudio streams with WebRTC echo cancellation) and over the scripted fake (`fake_voice_unit.h`).
//
// A unit is made by `VoiceComponents`, configured (buses, client rate, callbacks), initialized and
// started. It then calls its two callbacks on its own real-time I/O thread: the input callback when
// microphone data is ready (the callback fetches it with `render_mic`) and the render callback when it
// wants speaker data. A failing call answers a `UnitError` whose text names the platform's cause.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace dovrin::audio {

// The two sides of a unit.
enum class Bus : std::uint8_t {
  Mic,      // what the unit captures (after echo cancellation)
  Speaker,  // what the unit plays (the far end the canceller listens to)
};

// Why a unit call failed, in the platform's own words ("PulseAudio: Connection refused",
// "WebRTC audio processing: ...").
struct UnitError {
  std::string cause;
  bool operator==(const UnitError&) const = default;
};

using UnitResult = std::expected<void, UnitError>;

// A device's own format, as the unit reads it back.
struct HardwareFormat {
  double rate = 0.0;  // Hz
  std::uint32_t channels = 0;
  bool operator==(const HardwareFormat&) const = default;
};

// Ducking of other audio while the unit runs: whether the advanced mode is on, and the level.
struct Ducking {
  bool advanced = false;
  std::uint32_t level = 0;
  bool operator==(const Ducking&) const = default;
};
// The lowest ducking level (other audio is lowered the least).
inline constexpr std::uint32_t kDuckingLevelMin = 10;

// Called on the unit's I/O thread when `frames` microphone frames are ready; the callback fetches them
// with `VoiceUnit::render_mic`. An error goes back to the unit.
using UnitInputCallback = std::function<UnitResult(std::uint32_t frames)>;
// Called on the unit's I/O thread for `frames` speaker frames, to be written into `buffers` (mono; the
// first buffer is what plays, further ones receive a copy). A buffer may be smaller than `frames`.
using UnitRenderCallback = std::function<void(std::uint32_t frames, std::span<const std::span<float>> buffers)>;

// One unit instance. Destroying it disposes of it (after stop and uninitialize, the caller's order).
// Set-up calls, initialize, start, stop and uninitialize come from ordinary threads and may block;
// `render_mic` is called from within the input callback on the unit's I/O thread.
class VoiceUnit {
 public:
  virtual ~VoiceUnit() = default;

  // Turns a bus on (before initialize).
  virtual UnitResult enable(Bus bus) = 0;
  // The format the caller's side of a bus uses: mono 32-bit float, non-interleaved, at `rate` Hz.
  virtual UnitResult set_client_rate(Bus bus, std::uint32_t rate) = 0;
  // The callbacks (before start). The unit keeps them until it is disposed of.
  virtual UnitResult set_input_callback(UnitInputCallback callback) = 0;
  virtual UnitResult set_render_callback(UnitRenderCallback callback) = 0;
  // Allocates what the configured unit needs.
  virtual UnitResult initialize() = 0;
  // Releases what initialize made.
  virtual void uninitialize() = 0;
  // Starts the I/O: the callbacks begin.
  virtual UnitResult start() = 0;
  // Stops the I/O: once this returns, no callback runs any more.
  virtual void stop() = 0;

  // Automatic gain control of the microphone, and its value read back (absent when it cannot be read).
  virtual UnitResult set_agc(bool on) = 0;
  virtual std::optional<bool> agc() = 0;
  // Bypass: echo cancellation off, samples pass unchanged. The change may block.
  virtual UnitResult set_bypass(bool on) = 0;
  virtual std::optional<bool> bypass() = 0;
  // Ducking of other audio; a unit without it refuses.
  virtual UnitResult set_ducking(const Ducking& ducking) = 0;
  virtual std::optional<Ducking> ducking() = 0;
  // The largest number of frames one callback may carry (after initialize).
  virtual std::optional<std::uint32_t> max_frames() = 0;
  // The device format behind a bus.
  virtual std::optional<HardwareFormat> hardware_format(Bus bus) = 0;

  // Writes the ready microphone frames into `out` (from the input callback; out.size() frames).
  virtual UnitResult render_mic(std::span<float> out) = 0;
  // How long ago the newest of the ready microphone frames was taken (from the input callback): what
  // the device layer reported plus what the unit held them for; zero where the unit cannot tell.
  virtual std::chrono::nanoseconds mic_age() { return {}; }
};

// Where units come from on this platform.
class VoiceComponents {
 public:
  virtual ~VoiceComponents() = default;
  // Whether the platform offers a voice-processing unit; the cause when it does not.
  virtual UnitResult find() = 0;
  // A new unit instance.
  virtual std::expected<std::unique_ptr<VoiceUnit>, UnitError> make() = 0;
};

}  // namespace dovrin::audio
