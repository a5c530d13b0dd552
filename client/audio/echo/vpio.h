#pragma once
// The voice-processing unit as the engine's echo-cancelling streams (`Vpio`): set-up in fixed steps,
// the two real-time callbacks that move samples between the unit and the same two rings the plain
// streams use, the bypass switch applied on the "vpio-bypass" worker (the change may block),
// and the teardown order. Written against `VoiceUnit`, so it runs unchanged over any unit offering
// those calls.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "client/audio/devices/io.h"
#include "client/audio/devices/echo_unit.h"
#include "client/audio/echo/voice_unit.h"
#include "client/audio/errors.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/spsc_ring.h"
#include "runtime/thread.h"

namespace dovrin::audio {

// How `Vpio::start` configures the unit.
struct VpioSettings {
  std::uint32_t rate = 48000;  // Hz, client side of both buses
  bool agc = false;
  bool bypass = false;
  bool ducking = false;
};

namespace vpio {

// The microphone scratch is never smaller than this many samples.
inline constexpr std::size_t kMinScratch = 4096;

// What the input callback owns: the render scratch, the capture ring's producer end, the stats and the
// unit it renders from.
struct InCtx {
  std::vector<float> scratch;
  rt::SpscProducer<float> producer;
  std::shared_ptr<StreamStats> stats;
  VoiceUnit* unit = nullptr;
};

// What the render callback owns: the playback ring's consumer end, the stats, the ring capacity, the
// rate and the refill flag (set: stay silent until about 20 ms is queued).
struct OutCtx {
  rt::SpscConsumer<float> consumer;
  std::shared_ptr<StreamStats> stats;
  std::size_t capacity = 0;
  std::uint32_t rate = 48000;
  bool refill = true;
};

// The input callback: renders the microphone into the scratch and pushes it onto the capture ring.
// A failed render is counted and returned to the unit. Never allocates, locks or waits.
UnitResult input_cb(InCtx& ctx, std::uint32_t frames);

// The render callback: fills the first speaker buffer from the playback ring, silent while refilling,
// and copies it into the further buffers. Never allocates, locks or waits.
void render_cb(OutCtx& ctx, std::uint32_t frames, std::span<const std::span<float>> buffers);

}  // namespace vpio

// The bypass worker: a request queue with room for one request, the "vpio-bypass" thread and the
// status byte it reports through. Stays where it was made: the thread's stop action closes `requests`
// in place, which ends the thread.
struct BypassWorker {
  rt::Sender<bool> requests;
  rt::NamedThread thread;
  std::shared_ptr<std::atomic<BypassState>> status;
};

class Vpio final : public AudioStreams, public EchoUnit {
 public:
  // Bypass changes slower than this are logged as warnings.
  static constexpr double kSlowBypassMs = 50.0;

  // Finds, configures, initializes and starts the unit; see the steps in vpio.cpp. Every failing step
  // answers `AudioError::Vpio` with the step's name and the unit's cause after tearing down what was
  // made.
  static std::expected<std::unique_ptr<Vpio>, AudioError> start(VoiceComponents& components,
                                                                const VpioSettings& settings,
                                                                rt::SpscProducer<float> producer,
                                                                rt::SpscConsumer<float> consumer, std::size_t capacity,
                                                                std::shared_ptr<StreamStats> stats,
                                                                const rt::Clock& clock = rt::system_clock());

  // Tears down in this order: the bypass worker (an in-flight change finishes first), stop,
  // uninitialize, dispose, then the callback contexts.
  ~Vpio() override;
  Vpio(const Vpio&) = delete;
  Vpio& operator=(const Vpio&) = delete;

  // Fills the read-back fields (hardware formats, AGC, bypass, ducking); best effort.
  void read_info();

  // Queues a bypass change for the worker without waiting; true when queued.
  bool request_bypass(bool on) override;
  // The worker's status; Pending before the first request.
  BypassState bypass_status() const override;
  // The bypass value read back after start.
  std::optional<bool> bypass_read_back() const override { return bypass_; }

  double hw_in_rate() const { return hw_in_rate_; }
  double hw_out_rate() const { return hw_out_rate_; }
  std::uint32_t hw_in_channels() const { return hw_in_channels_; }
  std::uint32_t hw_out_channels() const { return hw_out_channels_; }
  std::uint32_t max_frames() const { return max_frames_; }
  std::optional<bool> agc() const { return agc_; }
  std::optional<std::pair<bool, std::uint32_t>> ducking() const { return ducking_; }
  std::size_t scratch_len() const { return in_ctx_->scratch.size(); }
  // The unit (for tests that look at it).
  VoiceUnit& unit() { return *unit_; }

 private:
  Vpio() = default;

  const rt::Clock* clock_ = nullptr;
  std::unique_ptr<vpio::InCtx> in_ctx_;
  std::unique_ptr<vpio::OutCtx> out_ctx_;
  std::unique_ptr<VoiceUnit> unit_;
  std::optional<BypassWorker> bypass_worker_;
  std::optional<std::pair<bool, std::uint32_t>> ducking_;
  double hw_in_rate_ = 0.0;
  double hw_out_rate_ = 0.0;
  std::uint32_t hw_in_channels_ = 0;
  std::uint32_t hw_out_channels_ = 0;
  std::uint32_t max_frames_ = 0;
  std::optional<bool> agc_;
  std::optional<bool> bypass_;
  bool initialized_ = false;
  bool started_ = false;
};

// The echo-cancelling backend over the voice-processing unit: always 48 kHz mono on the client side,
// on the system's default devices (named devices are not used).
class VoiceProcessing final : public AudioBackend {
 public:
  // Ring capacity of both directions, in samples (about 250 ms).
  static constexpr std::size_t kRing = 12032;

  // `components` finds and makes the unit; `layer` names the default devices and answers target ids.
  VoiceProcessing(std::shared_ptr<VoiceComponents> components, std::shared_ptr<DeviceLayer> layer,
                  const rt::Clock& clock = rt::system_clock())
      : components_(std::move(components)), layer_(std::move(layer)), clock_(&clock) {}

  // Starts the unit and answers its streams; a start failure is returned unchanged.
  std::expected<AudioIo, AudioError> open(const DeviceChoice& choice) override;
  // Always `AudioError::NoDefault` for the output: the engine never plays output-only through the unit.
  std::expected<AudioIo, AudioError> open_output(const DeviceChoice& choice) override;
  // The same as the plain devices' target ids.
  std::pair<DeviceIds, bool> target_ids(const DeviceChoice& choice) override;

 private:
  std::shared_ptr<VoiceComponents> components_;
  std::shared_ptr<DeviceLayer> layer_;
  const rt::Clock* clock_;
};

}  // namespace dovrin::audio
