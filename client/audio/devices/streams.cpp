// The plain device streams: the real-time data and error callbacks, and opening both directions or the
// output alone.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "client/audio/devices/io.h"
#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::audio {

namespace {

// Moves sound between the device layer's callbacks and the program through two lock-step mono
// rings, one for capture and one for playback. The opening functions pick the devices, make the
// rings and one shared StreamStats, hand one end of a ring to each device callback and return the
// other end in an AudioIo. The callbacks neither lock nor wait: samples that don't fit are
// dropped, missing ones become silence, and both are counted in the stats. Streams are built
// first, then started, and the AudioIo then owns them.
constexpr const char* kTarget = "client::audio::device";

// Samples moved per step through the stack buffers of the callbacks.
constexpr std::size_t kStep = 256;

// Gives "none" for an absent value, so that the log tells it apart from a real 0.
std::string optional_text(const std::optional<std::uint32_t>& value) {
  return value ? fmt::format("{}", *value) : std::string("none");
}

// The pair of device streams (or the output stream alone).
class DeviceStreams final : public AudioStreams {
 public:
  DeviceStreams(std::unique_ptr<DeviceStream> input, std::unique_ptr<DeviceStream> output)
      : input_(std::move(input)), output_(std::move(output)) {}
  // Resets the input first on purpose: members are destroyed in reverse order of declaration,
  // which would close the output first. For an output alone, input_ is null and its reset does
  // nothing.
  ~DeviceStreams() override {
    input_.reset();
    output_.reset();
  }

 private:
  std::unique_ptr<DeviceStream> input_;
  std::unique_ptr<DeviceStream> output_;
};

void log_side(std::string_view message, const device::Side& side) {
  log::info(kTarget, message,
            {{"device", side.name},
             {"id", side.id.value_or("")},
             {"native_rate", side.native_rate},
             {"rate", side.rate},
             {"channels", side.channels},
             {"max_callback", optional_text(side.max_callback)},
             {"ring", side.ring}});
}

}  // namespace

namespace device {

// Keeps the first channel of each frame and pushes it into the ring. The callback owns the
// producer end and shares the stats, so both live as long as the callback does.
InputCallback build_input(std::shared_ptr<StreamStats> stats, rt::SpscProducer<float> ring, std::uint16_t channels) {
  // Zero channels count as one, since step is a divisor below.
  const std::size_t step = channels == 0 ? 1 : channels;
  return [stats = std::move(stats), ring = std::move(ring), step](std::span<const float> samples,
                                                                  std::chrono::nanoseconds age) mutable {
    // Integer division leaves out an incomplete last frame. For example, 960 stereo samples give
    // 480 frames, moved in pieces of 256 and 224.
    const std::size_t frames = samples.size() / step;
    stats->input_last_frames.store(frames, std::memory_order_relaxed);
    stats->input_callbacks.fetch_add(1, std::memory_order_relaxed);
    stats->input_frames.fetch_add(frames, std::memory_order_relaxed);
    std::array<float, kStep> buffer;
    float peak = 0.0f;
    std::uint64_t dropped = 0;
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min(kStep, frames - done);
      for (std::size_t i = 0; i < n; ++i) {
        const float sample = samples[(done + i) * step];
        buffer[i] = sample;
        const float magnitude = std::fabs(sample);
        if (magnitude > peak) peak = magnitude;  // false for not-a-number
      }
      // push_slice returns how many samples it took. The rest of the piece is counted as dropped,
      // not retried, because this thread must not wait for the reader.
      dropped += n - ring.push_slice(std::span<const float>(buffer.data(), n));
      done += n;
    }
    if (dropped != 0) stats->input_dropped.fetch_add(dropped, std::memory_order_relaxed);
    StreamStats::raise_peak(stats->input_peak, peak);
    const std::int64_t now = stats->now_ns();
    // A negative age counts as zero, so the capture time never lies after now.
    stats->input_taken_ns.store(now - std::max<std::int64_t>(0, age.count()), std::memory_order_relaxed);
    stats->input_last_ns.store(now, std::memory_order_relaxed);
  };
}

// Plays the mono ring on all channels. It has two states: while refill is set it plays silence
// until enough is queued, then it plays until a callback runs short, which sets refill again.
OutputCallback build_output(std::shared_ptr<StreamStats> stats, rt::SpscConsumer<float> ring, std::uint16_t channels,
                            std::size_t capacity, std::uint32_t rate) {
  const std::size_t step = channels == 0 ? 1 : channels;
  // A fiftieth of a second in frames, rounded up: 48000 gives 960, 11025 gives 221.
  const std::size_t block = (static_cast<std::size_t>(rate) + 49) / 50;
  return [stats = std::move(stats), ring = std::move(ring), step, capacity, block,
          refill = true](std::span<float> samples) mutable {
    const std::size_t frames = samples.size() / step;
    stats->output_last_frames.store(frames, std::memory_order_relaxed);
    stats->output_last_ns.store(stats->now_ns(), std::memory_order_relaxed);
    stats->output_callbacks.fetch_add(1, std::memory_order_relaxed);
    stats->output_frames.fetch_add(frames, std::memory_order_relaxed);
    if (refill) {
      // Waits for a full callback or one block, whichever is larger, but at most half the ring, so
      // a large callback can't demand a level the ring could never reach. With a capacity of 4800,
      // 480 frames and a block of 960, the threshold is 960.
      const std::size_t threshold = std::min(capacity / 2, std::max(frames, block));
      // Silence while refilling is counted in output_frames but not in output_played_frames or
      // underruns, so one long gap counts as one underrun.
      if (ring.occupied_len() < threshold) {
        std::fill(samples.begin(), samples.end(), 0.0f);
        return;
      }
      refill = false;
    }
    std::array<float, kStep> buffer;
    float peak = 0.0f;
    std::size_t filled = 0;
    while (filled < frames) {
      const std::size_t want = std::min(kStep, frames - filled);
      const std::size_t got = ring.pop_slice(std::span<float>(buffer.data(), want));
      for (std::size_t i = 0; i < got; ++i) {
        const float sample = buffer[i];
        const float magnitude = std::fabs(sample);
        if (magnitude > peak) peak = magnitude;
        std::fill_n(samples.begin() + (filled + i) * step, step, sample);
      }
      filled += got;
      // A short pop means the ring has run empty; asking again would only spin.
      if (got < want) break;
    }
    StreamStats::raise_peak(stats->output_peak, peak);
    stats->output_played_frames.fetch_add(filled, std::memory_order_relaxed);
    // With 480 frames wanted and 300 queued, the pops give 256 and 44, and the last 180 frames are
    // silenced. Setting refill builds up a reserve again, instead of stuttering on each few
    // samples that arrive.
    if (filled < frames) {
      std::fill(samples.begin() + filled * step, samples.end(), 0.0f);
      refill = true;
      stats->underruns.fetch_add(1, std::memory_order_relaxed);
    }
  };
}

// The first three kinds set failed, which nothing here clears again; the others only add to
// counters and the stream carries on.
ErrorCallback error_callback(std::shared_ptr<StreamStats> stats) {
  return [stats = std::move(stats)](StreamErrorKind kind) {
    switch (kind) {
      case StreamErrorKind::RouteChanged:
      case StreamErrorKind::DeviceNotAvailable:
      case StreamErrorKind::ConfigInvalid: stats->failed.store(true, std::memory_order_relaxed); break;
      case StreamErrorKind::Xrun: stats->xruns.fetch_add(1, std::memory_order_relaxed); break;
      case StreamErrorKind::Other: stats->other_errors.fetch_add(1, std::memory_order_relaxed); break;
    }
  };
}

}  // namespace device

// Both sides are picked before anything is opened, and both streams are built before either
// starts, so a failed output build never leaves the microphone running. On each early return the
// local owners destroy the streams made so far.
std::expected<AudioIo, AudioError> AudioIo::open_with(DeviceLayer& layer, const DeviceChoice& choice) {
  auto input = TRY(device::pick_side(layer, true, choice.input));
  auto output = TRY(device::pick_side(layer, false, choice.output));

  auto [capture_producer, capture_consumer] = rt::spsc_ring<float>(input.ring);
  auto [playback_producer, playback_consumer] = rt::spsc_ring<float>(output.ring);
  auto stats = std::make_shared<StreamStats>();
  DeviceIds ids{input.id, output.id, input.rate, output.rate};

  auto input_stream = layer.build_input(input.device, {input.rate, input.channels},
                                        device::build_input(stats, std::move(capture_producer), input.channels),
                                        device::error_callback(stats));
  if (!input_stream) return std::unexpected(AudioError::Device{Direction::Input, input_stream.error()});
  log_side("input stream built", input);

  auto output_stream = layer.build_output(
      output.device, {output.rate, output.channels},
      device::build_output(stats, std::move(playback_consumer), output.channels, output.ring, output.rate),
      device::error_callback(stats));
  if (!output_stream) return std::unexpected(AudioError::Device{Direction::Output, output_stream.error()});
  log_side("output stream built", output);

  if (auto started = (*input_stream)->start(); !started) {
    return std::unexpected(AudioError::Device{Direction::Input, started.error()});
  }
  if (auto started = (*output_stream)->start(); !started) {
    return std::unexpected(AudioError::Device{Direction::Output, started.error()});
  }

  // Asks for the rates again once the streams run, as a device may have changed since it was
  // picked. A difference, or a rate that can't be read, is only logged; the opening still
  // succeeds.
  const auto input_now = device::rate_now(layer, input);
  const auto output_now = device::rate_now(layer, output);
  if (input_now != input.native_rate || output_now != output.native_rate) {
    log::warn(kTarget, "device rate changed while opening",
              {{"input", input.name},
               {"input_native_rate", input.native_rate},
               {"input_stream_rate", input.rate},
               {"input_device_rate", optional_text(input_now)},
               {"output", output.name},
               {"output_native_rate", output.native_rate},
               {"output_stream_rate", output.rate},
               {"output_device_rate", optional_text(output_now)}});
  }

  AudioIo io;
  io.input_name = input.name;
  io.output_name = output.name;
  io.ids = std::move(ids);
  io.capture = std::move(capture_consumer);
  io.playback = std::move(playback_producer);
  io.stats = std::move(stats);
  io.input_rate = input.rate;
  io.output_rate = output.rate;
  io.streams = std::make_unique<DeviceStreams>(std::move(*input_stream), std::move(*output_stream));
  return io;
}

// Same steps as open_with, without an input: no input name or id is set.
std::expected<AudioIo, AudioError> AudioIo::open_output(DeviceLayer& layer, const DeviceChoice& choice) {
  auto output = TRY(device::pick_side(layer, false, choice.output));

  // The producer goes to no stream and ends with this function, so io.capture is a real consumer
  // that never receives a sample.
  auto [capture_producer, capture_consumer] = rt::spsc_ring<float>(1);
  auto [playback_producer, playback_consumer] = rt::spsc_ring<float>(output.ring);
  auto stats = std::make_shared<StreamStats>();
  DeviceIds ids{std::nullopt, output.id, std::nullopt, output.rate};

  auto output_stream = layer.build_output(
      output.device, {output.rate, output.channels},
      device::build_output(stats, std::move(playback_consumer), output.channels, output.ring, output.rate),
      device::error_callback(stats));
  if (!output_stream) return std::unexpected(AudioError::Device{Direction::Output, output_stream.error()});
  log_side("output stream built (microphone closed)", output);
  if (auto started = (*output_stream)->start(); !started) {
    return std::unexpected(AudioError::Device{Direction::Output, started.error()});
  }

  const auto output_now = device::rate_now(layer, output);
  if (output_now != output.native_rate) {
    log::warn(kTarget, "device rate changed while opening",
              {{"output", output.name},
               {"output_native_rate", output.native_rate},
               {"output_stream_rate", output.rate},
               {"output_device_rate", optional_text(output_now)}});
  }

  AudioIo io;
  io.output_name = output.name;
  io.ids = std::move(ids);
  io.capture = std::move(capture_consumer);
  io.playback = std::move(playback_producer);
  io.stats = std::move(stats);
  // No device sets this rate here; the fixed value gives readers of input_rate a nonzero number.
  io.input_rate = 48000;
  io.output_rate = output.rate;
  io.streams = std::make_unique<DeviceStreams>(nullptr, std::move(*output_stream));
  return io;
}

}  // namespace dovrin::audio
