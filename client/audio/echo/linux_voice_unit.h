#pragma once
// The voice-processing unit on Linux: full-duplex streams on the device layer's default devices
// (PulseAudio in the program) at 48 kHz mono float, with WebRTC audio processing removing the echo in
// 10 ms blocks. The far end is what the render callback produced, the near end the microphone.
//
// Properties: both buses are enabled with EnableIO; the client formats must be 48 kHz mono f32
// non-interleaved; the hardware formats read back the default devices' own rates and channels; the
// maximum frames per slice is what one render callback may be asked for (the microphone is delivered
// in 10 ms blocks); bypass turns echo cancellation off (samples pass unchanged); AGC maps to the
// library's digital gain control; ducking of other audio has no counterpart here and is not a
// property of this unit.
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
  std::uint64_t blocks = 0;       // near-end blocks processed (echo cancelled or bypassed)
  std::uint64_t cancelled = 0;    // of which went through the echo canceller
  double near_energy = 0.0;       // microphone before processing
  double out_energy = 0.0;        // microphone after processing
  std::uint64_t cpu_ns = 0;       // thread CPU time spent in the canceller (both directions)
  std::uint64_t stream_errors = 0;
};

// The components of this platform: one voice-processing unit over `layer`.
class LinuxVoiceComponents final : public VoiceComponents {
 public:
  explicit LinuxVoiceComponents(std::shared_ptr<DeviceLayer> layer) : layer_(std::move(layer)) {}

  std::optional<ComponentRef> find_next(const ComponentDescription& description) override;
  OsStatus instance_new(ComponentRef component, std::unique_ptr<VoiceUnit>& out) override;

 private:
  std::shared_ptr<DeviceLayer> layer_;
};

// One unit instance (made by `LinuxVoiceComponents`). See the header comment for its properties.
class LinuxVoiceUnit final : public VoiceUnit {
 public:
  // The largest render callback, in frames.
  static constexpr std::uint32_t kMaxFramesPerSlice = 1024;

  explicit LinuxVoiceUnit(std::shared_ptr<DeviceLayer> layer);
  ~LinuxVoiceUnit() override;
  LinuxVoiceUnit(const LinuxVoiceUnit&) = delete;
  LinuxVoiceUnit& operator=(const LinuxVoiceUnit&) = delete;

  OsStatus set_property(UnitProperty id, UnitScope scope, std::uint32_t element,
                        std::span<const std::byte> value) override;
  OsStatus get_property(UnitProperty id, UnitScope scope, std::uint32_t element, std::span<std::byte> out,
                        std::uint32_t& size) override;
  OsStatus initialize() override;
  OsStatus uninitialize() override;
  OsStatus start() override;
  OsStatus stop() override;
  OsStatus render(std::uint32_t* action_flags, const UnitTimeStamp* time_stamp, std::uint32_t bus,
                  std::uint32_t frames, AudioBufferList* data) override;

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
