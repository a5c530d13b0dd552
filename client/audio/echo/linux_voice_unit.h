#pragma once
// The voice-processing unit on Linux: full-duplex streams on the device layer's default devices
// (PulseAudio in the program) at 48 kHz mono float, with WebRTC audio processing removing the echo in
// 10 ms blocks. The far end is what the render callback produced, the near end the microphone; each
// microphone block waits for the far block it is paired with (see EchoAligner), so the canceller sees
// one fixed delay between them however the callbacks are timed.
//
// The client side of both buses must be 48 kHz (mono f32); the hardware formats read back the default
// devices' own rates and channels; the maximum frames is what one render callback may be asked for
// (the microphone is delivered in 10 ms blocks); bypass turns echo cancellation off (samples pass
// unchanged); AGC maps to the library's digital gain control; ducking of other audio has no
// counterpart here and is refused. Errors name their cause: the device layer's (PulseAudio in the
// program) or the WebRTC library's.
//
// Both callbacks run on the device layer's stream threads (one thread, "pulse-io", on PulseAudio).
// When a device goes away its stream stops calling back, which the engine notices as a stall.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "client/audio/devices/io.h"
#include "client/audio/devices/layer.h"
#include "client/audio/echo/voice_unit.h"
#include "runtime/clock.h"

namespace dovrin::audio {

// Counters of the unit's processing, for measurements. Energies are sums of squared samples.
struct LinuxVoiceMetrics {
  std::uint64_t blocks = 0;     // near-end blocks processed (echo cancelled or bypassed)
  std::uint64_t cancelled = 0;  // of which went through the echo canceller
  double near_energy = 0.0;     // microphone before processing
  double out_energy = 0.0;      // microphone after processing
  std::uint64_t cpu_ns = 0;     // thread CPU time spent in the canceller (both directions)
  std::uint64_t stream_errors = 0;
  std::uint64_t unpaired = 0;  // blocks cancelled against a silent far end (no speaker audio to pair)
  std::uint64_t anchors = 0;   // times the far and near streams were paired (see EchoAligner)
};

// The components of this platform: one voice-processing unit over `layer`.
class LinuxVoiceComponents final : public VoiceComponents {
 public:
  explicit LinuxVoiceComponents(std::shared_ptr<DeviceLayer> layer) : layer_(std::move(layer)) {}

  UnitResult find() override { return {}; }
  std::expected<std::unique_ptr<VoiceUnit>, UnitError> make() override;

 private:
  std::shared_ptr<DeviceLayer> layer_;
};

// One unit instance (made by `LinuxVoiceComponents`). See the header comment for its behaviour.
class LinuxVoiceUnit final : public VoiceUnit {
 public:
  // The largest render callback, in frames.
  static constexpr std::uint32_t kMaxFramesPerSlice = 1024;

  explicit LinuxVoiceUnit(std::shared_ptr<DeviceLayer> layer);
  ~LinuxVoiceUnit() override;
  LinuxVoiceUnit(const LinuxVoiceUnit&) = delete;
  LinuxVoiceUnit& operator=(const LinuxVoiceUnit&) = delete;

  UnitResult enable(Bus bus) override;
  UnitResult set_client_rate(Bus bus, std::uint32_t rate) override;
  UnitResult set_input_callback(UnitInputCallback callback) override;
  UnitResult set_render_callback(UnitRenderCallback callback) override;
  UnitResult initialize() override;
  void uninitialize() override;
  UnitResult start() override;
  void stop() override;
  UnitResult set_agc(bool on) override;
  std::optional<bool> agc() override;
  UnitResult set_bypass(bool on) override;
  std::optional<bool> bypass() override;
  UnitResult set_ducking(const Ducking& ducking) override;
  std::optional<Ducking> ducking() override { return std::nullopt; }
  std::optional<std::uint32_t> max_frames() override;
  std::optional<HardwareFormat> hardware_format(Bus bus) override;
  UnitResult render_mic(std::span<float> out) override;
  // What the sound server reported for the ready block's newest sample plus the time the block waited
  // here for its speaker partner.
  std::chrono::nanoseconds mic_age() override;

  // The processing counters so far (read while running; each field is read atomically).
  LinuxVoiceMetrics metrics() const;

  struct Io;  // the state the stream callbacks share

 private:
  std::shared_ptr<DeviceLayer> layer_;
  std::unique_ptr<Io> io_;
};

// The echo-cancelling backend of this platform: `VoiceProcessing` over the Linux unit on `layer`.
std::unique_ptr<AudioBackend> make_voice_processing(std::shared_ptr<DeviceLayer> layer,
                                                    const rt::Clock& clock = rt::system_clock());

}  // namespace dovrin::audio
