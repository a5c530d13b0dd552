// The voice-processing unit on Linux: device-layer streams plus the WebRTC echo canceller.

#include "client/audio/echo/linux_voice_unit.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "client/audio/echo/echo_aligner.h"
#include "client/audio/echo/linux_voice_unit_aec.h"
#include "client/audio/echo/vpio.h"

namespace dovrin::audio {

namespace {

// Runs a microphone and a speaker stream of the device layer through the WebRTC echo canceller.
// The speaker callback fills its buffer from the render callback and gives the same samples to the
// aligner; the microphone callback cuts its samples into blocks and queues them there. Whichever
// callback completes a pair cancels the echo and calls the input callback, which fetches the block
// with render_mic. Buses are enabled before initialize, and initialize comes before start.
// `config` guards the set-up, `processing` the canceller and the aligner, and where both are
// needed `config` is taken first.
constexpr std::size_t kBlock = EchoCanceller::kBlock;

// CPU time of the calling thread, not elapsed time, so both readings of a difference must come
// from the same thread.
std::uint64_t thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The steady clock, in nanoseconds: the sound server's latencies are real time.
std::int64_t steady_ns() { return StreamStats::steady_ns(); }

// A sum of squares, not an average: 480 samples at 0.5 give 120. The totals built from it grow as
// audio passes, so input and output are compared by their ratio.
double energy(std::span<const float> samples) {
  double sum = 0.0;
  for (const float s : samples) sum += static_cast<double>(s) * s;
  return sum;
}

UnitResult fail(std::string cause) { return std::unexpected(UnitError{std::move(cause)}); }

}  // namespace

struct LinuxVoiceUnit::Io {
  // Configuration: written by the set-up calls under `config`, read by the callbacks only while running
  // (callbacks and their enabling cannot change then).
  std::mutex config;
  bool mic_enabled = false;
  bool speaker_enabled = false;
  UnitInputCallback input;
  UnitRenderCallback render;
  bool agc = false;
  bool initialized = false;
  bool running = false;
  // Atomic because set_bypass() takes no lock while the callbacks read it.
  std::atomic<bool> bypass{false};

  // Serialises the canceller and the pairing between the two stream callbacks (one thread on
  // PulseAudio: uncontended) and the AGC switch.
  std::mutex processing;
  // Present from initialize() to uninitialize(); without it process_paired() passes blocks on
  // unchanged.
  std::optional<EchoCanceller> canceller;
  EchoAligner aligner;
  std::array<float, kBlock> far{};  // the partner of the block in `ready`

  // Re-blocking the microphone into 10 ms blocks (input callback only).
  std::array<float, kBlock> near{};
  // Samples of an unfinished block stay in `near` from one callback to the next, so this is below
  // kBlock between callbacks.
  std::size_t near_fill = 0;
  std::array<float, kBlock> ready{};  // the processed block the input callback renders
  // Zero except while deliver() runs the input callback, which limits render_mic to that time.
  std::size_t ready_len = 0;
  std::int64_t ready_taken = 0;  // when its newest sample was taken (`steady_ns`)

  // The stream callbacks hold a plain pointer to this Io, so the streams must be gone before it is
  // destroyed.
  std::unique_ptr<DeviceStream> input_stream;
  std::unique_ptr<DeviceStream> output_stream;

  // These totals run on across stop() and start(). Bypassed blocks count in `blocks` but not in
  // `cancelled`.
  std::atomic<std::uint64_t> blocks{0};
  std::atomic<std::uint64_t> cancelled{0};
  std::atomic<double> near_energy{0.0};
  std::atomic<double> out_energy{0.0};
  std::atomic<std::uint64_t> cpu_ns{0};
  std::atomic<std::uint64_t> stream_errors{0};
  std::atomic<std::uint64_t> unpaired{0};
  std::atomic<std::uint64_t> anchors{0};

  // The speaker wants samples: the render callback fills them in slices, which become the far end of
  // the microphone blocks waiting for them.
  void on_output(std::span<float> out) {
    for (std::size_t done = 0; done < out.size();) {
      // max_frames() reports this same limit, so the render callback is not asked for more in one
      // call.
      const std::size_t n = std::min<std::size_t>(kMaxFramesPerSlice, out.size() - done);
      const std::span<float> piece = out.subspan(done, n);
      if (render) {
        const std::span<float> buffers[1] = {piece};
        render(static_cast<std::uint32_t>(n), buffers);
      } else {
        // The silence also goes to the aligner as far end, so microphone blocks still find
        // partners without a render callback.
        std::fill(piece.begin(), piece.end(), 0.0f);
      }
      if (!bypass.load(std::memory_order_relaxed)) {
        std::lock_guard lock(processing);
        aligner.add_far(piece);
      }
      done += n;
    }
    // The new samples may complete pairs for waiting blocks, and the aligner wants next() called
    // until it answers false after every add. This comes after the lock above is released because
    // process_paired() takes it again.
    process_paired();
  }

  // Microphone samples arrived, the newest of them taken `age` ago: every full 10 ms block waits for
  // its far end, or passes at once when bypassed. Each block keeps when its newest sample was taken,
  // so that the time it waits here counts as its age, not as a late delivery.
  void on_input(std::span<const float> samples, std::chrono::nanoseconds age) {
    const std::int64_t last_taken = steady_ns() - age.count();
    while (!samples.empty()) {
      // With 300 samples already held and 700 arriving, 180 complete the first block, 480 make a
      // second and 40 stay for the next callback.
      const std::size_t take = std::min(kBlock - near_fill, samples.size());
      std::copy_n(samples.begin(), take, near.begin() + static_cast<std::ptrdiff_t>(near_fill));
      near_fill += take;
      samples = samples.subspan(take);
      if (near_fill < kBlock) break;
      near_fill = 0;
      // `samples` now holds only what follows this block, so the block's newest sample is older by
      // that much: 240 samples left at 48 kHz put it 5 ms before `last_taken`. Multiplying before
      // dividing keeps the fraction of a second in integer arithmetic.
      const std::int64_t taken =
          last_taken - static_cast<std::int64_t>(samples.size()) * 1'000'000'000 / EchoCanceller::kRate;
      if (bypass.load(std::memory_order_relaxed)) {
        {
          std::lock_guard lock(processing);
          aligner.reset();  // paired afresh once echo cancellation is back
        }
        near_energy.fetch_add(energy(near), std::memory_order_relaxed);
        ready = near;
        ready_taken = taken;
        deliver();
      } else {
        {
          std::lock_guard lock(processing);
          aligner.add_near(near, taken);
        }
        process_paired();
      }
    }
  }

  // Cancels the echo in every microphone block whose far end is there and hands each on.
  void process_paired() {
    for (;;) {
      {
        // Taken anew for each block and released before deliver(), so the input callback does not
        // run under it.
        std::lock_guard lock(processing);
        if (!aligner.next(far, ready)) break;
        ready_taken = aligner.taken();
        near_energy.fetch_add(energy(ready), std::memory_order_relaxed);
        if (canceller) {
          const std::uint64_t begun = thread_cpu_ns();
          // The far end goes in first, so the canceller knows the reference before it meets the
          // microphone block paired with it. process_near() then works on `ready` in place.
          canceller->analyze_far(far);
          canceller->process_near(ready);
          cpu_ns.fetch_add(thread_cpu_ns() - begun, std::memory_order_relaxed);
          cancelled.fetch_add(1, std::memory_order_relaxed);
        }
        // Copied into atomics so that metrics() can read them without the lock that guards the
        // aligner.
        unpaired.store(aligner.unpaired(), std::memory_order_relaxed);
        anchors.store(aligner.anchors(), std::memory_order_relaxed);
      }
      deliver();
    }
  }

  // Hands the block in `ready` to the input callback.
  void deliver() {
    out_energy.fetch_add(energy(ready), std::memory_order_relaxed);
    blocks.fetch_add(1, std::memory_order_relaxed);
    // Opens `ready` to render_mic for the length of the callback; the next block overwrites it.
    ready_len = kBlock;
    if (input) (void)input(static_cast<std::uint32_t>(kBlock));
    ready_len = 0;
  }

  // Called with `config` held.
  void drop_streams() {
    input_stream.reset();
    output_stream.reset();
  }
};

std::expected<std::unique_ptr<VoiceUnit>, UnitError> LinuxVoiceComponents::make() {
  return std::make_unique<LinuxVoiceUnit>(layer_);
}

LinuxVoiceUnit::LinuxVoiceUnit(std::shared_ptr<DeviceLayer> layer)
    : layer_(std::move(layer)), io_(std::make_unique<Io>()) {}

// Ends the streams while Io, which their callbacks use, still exists.
LinuxVoiceUnit::~LinuxVoiceUnit() { uninitialize(); }

UnitResult LinuxVoiceUnit::enable(Bus bus) {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  if (io.initialized) return fail("the buses of an initialized unit cannot change");
  (bus == Bus::Mic ? io.mic_enabled : io.speaker_enabled) = true;
  return {};
}

UnitResult LinuxVoiceUnit::set_client_rate(Bus, std::uint32_t rate) {
  // Nothing is stored: start() opens both streams at this one rate, so any other is refused here.
  if (rate != EchoCanceller::kRate) {
    return fail(fmt::format("WebRTC echo cancellation runs at {} Hz, not {} Hz", EchoCanceller::kRate, rate));
  }
  return {};
}

UnitResult LinuxVoiceUnit::set_input_callback(UnitInputCallback callback) {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  // The stream callbacks read `input` and `render` without a lock, so they may change only while
  // no stream runs.
  if (io.running) return fail("the callbacks of a running unit cannot change");
  io.input = std::move(callback);
  return {};
}

UnitResult LinuxVoiceUnit::set_render_callback(UnitRenderCallback callback) {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  if (io.running) return fail("the callbacks of a running unit cannot change");
  io.render = std::move(callback);
  return {};
}

UnitResult LinuxVoiceUnit::set_bypass(bool on) {
  // Does not wait for a block in progress; the callbacks see the change at their next slice or
  // block.
  io_->bypass.store(on, std::memory_order_relaxed);
  return {};
}

std::optional<bool> LinuxVoiceUnit::bypass() { return io_->bypass.load(std::memory_order_relaxed); }

UnitResult LinuxVoiceUnit::set_agc(bool on) {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  std::lock_guard processing(io.processing);
  // Before initialize() there is no canceller to switch, and the choice is kept for
  // EchoCanceller::create(). A refused switch returns early, so `agc` keeps the old value.
  if (io.canceller) {
    if (auto switched = io.canceller->set_agc(on); !switched) return fail(std::move(switched.error()));
  }
  io.agc = on;
  return {};
}

std::optional<bool> LinuxVoiceUnit::agc() {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  return io.agc;
}

UnitResult LinuxVoiceUnit::set_ducking(const Ducking&) {
  return fail(fmt::format("{} has no ducking of other audio", layer_->name()));
}

std::optional<std::uint32_t> LinuxVoiceUnit::max_frames() { return kMaxFramesPerSlice; }

std::optional<HardwareFormat> LinuxVoiceUnit::hardware_format(Bus bus) {
  const Side side = bus == Bus::Mic ? Side::Input : Side::Output;
  auto device = layer_->default_device(side);
  if (!device) return std::nullopt;
  auto config = layer_->default_config(*device, side);
  if (!config) return std::nullopt;
  // A device that reports zero channels is given as one channel.
  return HardwareFormat{static_cast<double>(config->rate), config->channels == 0 ? 1u : config->channels};
}

UnitResult LinuxVoiceUnit::initialize() {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  if (io.initialized) return {};
  // Created before `processing` is taken and before any state changes, so a failure leaves the
  // unit uninitialized and a later call can try again.
  auto canceller = EchoCanceller::create(io.agc);
  if (!canceller) return fail(std::move(canceller.error()));
  std::lock_guard processing(io.processing);
  io.canceller.emplace(std::move(*canceller));
  io.initialized = true;
  return {};
}

void LinuxVoiceUnit::uninitialize() {
  // Has to come before the locks, as stop() takes `config` itself, and before the canceller is
  // destroyed, as the callbacks use it. Buses, callbacks and the AGC choice are kept for another
  // initialize().
  stop();
  Io& io = *io_;
  std::lock_guard lock(io.config);
  std::lock_guard processing(io.processing);
  io.canceller.reset();
  io.initialized = false;
}

UnitResult LinuxVoiceUnit::start() {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  if (!io.initialized) return fail("the unit is not initialized");
  if (io.running) return {};
  // Part of a block left from an earlier run must not be joined to new audio.
  io.near_fill = io.ready_len = 0;
  {
    std::lock_guard processing(io.processing);
    // The offset between the old streams says nothing about the new ones, so pairing starts again.
    io.aligner.reset();
  }
  const StreamConfig mono{EchoCanceller::kRate, 1};
  // Errors reported by a running stream are only counted here; the unit does not stop itself.
  ErrorCallback on_error = [state = &io](StreamErrorKind) {
    state->stream_errors.fetch_add(1, std::memory_order_relaxed);
  };
  const auto layer_error = [&](std::string_view text) { return fail(fmt::format("{}: {}", layer_->name(), text)); };
  const auto no_default = [&](Side side) {
    // The microphone stream may already be built when the speaker has no device, so both are
    // dropped before the error is returned.
    io.drop_streams();
    return layer_error(fmt::format("no default {} device", side_text(side)));
  };
  if (io.mic_enabled) {
    auto device = layer_->default_device(Side::Input);
    if (!device) return no_default(Side::Input);
    auto stream = layer_->build_input(
        *device, mono,
        [state = &io](std::span<const float> s, std::chrono::nanoseconds age) { state->on_input(s, age); }, on_error);
    if (!stream) return layer_error(stream.error());
    io.input_stream = std::move(*stream);
  }
  if (io.speaker_enabled) {
    auto device = layer_->default_device(Side::Output);
    if (!device) return no_default(Side::Output);
    auto stream = layer_->build_output(
        *device, mono, [state = &io](std::span<float> s) { state->on_output(s); }, on_error);
    if (!stream) {
      io.drop_streams();
      return layer_error(stream.error());
    }
    io.output_stream = std::move(*stream);
  }
  // Streams are started after all enabled ones are built, so a speaker that cannot be opened does
  // not leave a microphone running. If either start fails, both are dropped.
  for (auto* stream : {io.input_stream.get(), io.output_stream.get()}) {
    if (stream == nullptr) continue;
    if (auto started = stream->start(); !started) {
      io.drop_streams();
      return layer_error(started.error());
    }
  }
  // Set last, so after a failed start() the callbacks can still be changed and start() can be
  // called again.
  io.running = true;
  return {};
}

void LinuxVoiceUnit::stop() {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  io.drop_streams();  // once the streams are gone no callback runs
  io.running = false;
}

UnitResult LinuxVoiceUnit::render_mic(std::span<float> out) {
  Io& io = *io_;
  // Outside the input callback `ready_len` is 0, so any request for samples fails. A shorter
  // request gets the beginning of the block, and a second one in the same callback gets the same
  // samples again.
  if (out.size() > io.ready_len) {
    return fail(fmt::format("{} microphone frames asked, {} ready", out.size(), io.ready_len));
  }
  std::copy_n(io.ready.begin(), out.size(), out.begin());
  return {};
}

std::chrono::nanoseconds LinuxVoiceUnit::mic_age() {
  // Measured at the time of the call, so it includes the wait for the far end and the processing.
  // A time that lies ahead of the clock counts as age zero.
  return std::chrono::nanoseconds(std::max<std::int64_t>(0, steady_ns() - io_->ready_taken));
}

LinuxVoiceMetrics LinuxVoiceUnit::metrics() const {
  const Io& io = *io_;
  // Each value is loaded on its own, so while the unit runs they may belong to slightly different
  // moments.
  return LinuxVoiceMetrics{io.blocks.load(), io.cancelled.load(),     io.near_energy.load(), io.out_energy.load(),
                           io.cpu_ns.load(), io.stream_errors.load(), io.unpaired.load(),    io.anchors.load()};
}

std::unique_ptr<AudioBackend> make_voice_processing(std::shared_ptr<DeviceLayer> layer, const rt::Clock& clock) {
  return std::make_unique<VoiceProcessing>(std::make_shared<LinuxVoiceComponents>(layer), layer, clock);
}

}  // namespace dovrin::audio
