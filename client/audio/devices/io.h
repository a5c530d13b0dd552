#pragma once
// The opened streams of one backend (`AudioIo`), their shared atomic counters (`StreamStats`), the
// backend interface (`AudioBackend`) and its plain implementation over device streams (`PlainStreams`).
//
// The rings carry mono f32 samples at the device rate: the device callbacks own one end, the engine the
// other. Conversion to and from 48 kHz happens in the engine.

#include <atomic>
#include <chrono>
#include <bit>
#include <cmath>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "client/audio/devices/devices.h"
#include "client/audio/devices/layer.h"
#include "client/audio/errors.h"
#include "runtime/clock.h"
#include "runtime/spsc_ring.h"

namespace dovrin::audio {

// Counters shared between the callbacks of one `AudioIo` and its owner. Every field is an atomic word:
// counts grow with relaxed adds, peaks hold f32 bit patterns raised with an unsigned maximum (which
// orders non-negative floats correctly), the rest are relaxed stores.
struct StreamStats {
  std::atomic<std::uint64_t> input_last_frames{0};
  std::atomic<std::uint64_t> output_last_frames{0};
  std::atomic<std::uint64_t> input_dropped{0};
  std::atomic<std::uint64_t> underruns{0};
  std::atomic<std::uint64_t> xruns{0};
  std::atomic<std::uint64_t> other_errors{0};
  std::atomic<std::uint64_t> input_callbacks{0};
  std::atomic<std::uint64_t> input_frames{0};
  std::atomic<std::uint64_t> output_callbacks{0};
  std::atomic<std::uint64_t> output_frames{0};
  std::atomic<std::uint64_t> output_played_frames{0};
  std::atomic<std::uint32_t> input_peak{0};   // f32 bits
  std::atomic<std::uint32_t> output_peak{0};  // f32 bits
  std::atomic<bool> failed{false};
  // When the latest input callback had queued its samples (`now_ns`; 0 before the first): with
  // `input_last_frames` it tells the engine when the next frame will be complete, and with
  // `input_frames` whether the device keeps its clock.
  std::atomic<std::int64_t> input_last_ns{0};
  // When the newest sample the latest input callback delivered was taken, in the same form: its
  // delivery time less the age the device layer gave it. Late samples keep their capture time, so the
  // owner's clock of the microphone does not take them for lost ones.
  std::atomic<std::int64_t> input_taken_ns{0};
  // When the latest output callback took its samples, in the same form: with `output_last_frames` it
  // tells when the speaker takes its next block.
  std::atomic<std::int64_t> output_last_ns{0};
  // The clock the callbacks stamp their times with: the owner's, set once it takes the streams (it
  // outlives them); the steady clock until then.
  std::atomic<const rt::Clock*> clock{nullptr};

  // The steady clock now, in the form of `input_last_ns`. A clock read, not a system call.
  static std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // The stamping clock now, in the form of `input_last_ns`.
  std::int64_t now_ns() const {
    const rt::Clock* c = clock.load(std::memory_order_acquire);
    if (c == nullptr) return steady_ns();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(c->now().time_since_epoch()).count();
  }

  // Raises a peak word to `value` (non-negative; not-a-number is ignored). Lock-free.
  static void raise_peak(std::atomic<std::uint32_t>& peak, float value) {
    if (!(value >= 0.0f)) return;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    std::uint32_t seen = peak.load(std::memory_order_relaxed);
    while (seen < bits && !peak.compare_exchange_weak(seen, bits, std::memory_order_relaxed)) {
    }
  }
  // Takes a peak: answers it and puts 0 in its place.
  static float take_peak(std::atomic<std::uint32_t>& peak) {
    return std::bit_cast<float>(peak.exchange(0, std::memory_order_relaxed));
  }
};

// The owner of running streams; dropping it stops them. Backends derive their own kinds (the pair of
// device streams, the output stream alone, an echo-cancelling unit), and the engine looks for optional
// capabilities (see `EchoUnit`) by run-time type.
class AudioStreams {
 public:
  virtual ~AudioStreams() = default;
};

// The opened streams of one backend. Dropping or replacing it stops the streams first, then releases
// the ring ends and the stats, so no callback outlives what it touches.
struct AudioIo {
  // Declared first, so that a move assignment stops the old streams before it replaces the ends; the
  // destructor stops them before any member goes.
  std::unique_ptr<AudioStreams> streams;
  std::string input_name;  // empty when only the output is open
  std::string output_name;
  DeviceIds ids;
  rt::SpscConsumer<float> capture;   // mono samples at input_rate
  rt::SpscProducer<float> playback;  // mono samples at output_rate
  std::shared_ptr<StreamStats> stats;
  std::uint32_t input_rate = 48000;
  std::uint32_t output_rate = 48000;

  AudioIo() = default;
  AudioIo(AudioIo&&) noexcept = default;
  AudioIo& operator=(AudioIo&&) noexcept = default;
  ~AudioIo() { streams.reset(); }

  // Opens input and output on the plain device streams (the `open` of `PlainStreams`).
  static std::expected<AudioIo, AudioError> open_with(DeviceLayer& layer, const DeviceChoice& choice);
  // Opens the output only; the capture ring (capacity 1) is never written.
  static std::expected<AudioIo, AudioError> open_output(DeviceLayer& layer, const DeviceChoice& choice);
};

// A way of opening the devices. The engine owns one plain backend and optionally an echo-cancelling one.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Opens input and output.
  virtual std::expected<AudioIo, AudioError> open(const DeviceChoice& choice) = 0;
  // Opens the output only (microphone closed).
  virtual std::expected<AudioIo, AudioError> open_output(const DeviceChoice& choice) = 0;
  // What `open` would open now, and whether a named device was not found.
  virtual std::pair<DeviceIds, bool> target_ids(const DeviceChoice& choice) = 0;
};

// The backend over plain device streams. It keeps only the layer it opens on.
class PlainStreams final : public AudioBackend {
 public:
  explicit PlainStreams(std::shared_ptr<DeviceLayer> layer) : layer_(std::move(layer)) {}

  std::expected<AudioIo, AudioError> open(const DeviceChoice& choice) override {
    return AudioIo::open_with(*layer_, choice);
  }
  std::expected<AudioIo, AudioError> open_output(const DeviceChoice& choice) override {
    return AudioIo::open_output(*layer_, choice);
  }
  std::pair<DeviceIds, bool> target_ids(const DeviceChoice& choice) override {
    return device::target_ids(*layer_, choice);
  }
  // The layer this backend opens on.
  const std::shared_ptr<DeviceLayer>& layer() const { return layer_; }

 private:
  std::shared_ptr<DeviceLayer> layer_;
};

namespace device {

// The input data callback: keeps the first channel of every frame, pushes it onto the capture ring
// (counting what does not fit), and updates the input counters, peak and times.
InputCallback build_input(std::shared_ptr<StreamStats> stats, rt::SpscProducer<float> ring, std::uint16_t channels);

// The output data callback: waits (silent) until about 20 ms is queued, then plays the ring into every
// channel, zero-filling and waiting again after an underrun.
OutputCallback build_output(std::shared_ptr<StreamStats> stats, rt::SpscConsumer<float> ring, std::uint16_t channels,
                            std::size_t capacity, std::uint32_t rate);

// The error callback both streams share: route, device and configuration errors set `failed`, xruns
// and other errors are counted.
ErrorCallback error_callback(std::shared_ptr<StreamStats> stats);

}  // namespace device
}  // namespace dovrin::audio
