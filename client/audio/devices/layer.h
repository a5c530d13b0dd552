#pragma once
// The audio device layer: the narrow platform interface the device streams are built on. It names the
// devices, tells their directions, descriptions, stable ids and configurations, and builds 32-bit float
// streams that call a data callback on the layer's real-time thread and an error callback on whatever
// thread the layer reports from.
//
// Two implementations exist: `PulseLayer` (the PulseAudio client API) and `FakeDeviceLayer` (scripted,
// for tests). Everything above this interface is shared by both.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/audio/errors.h"

namespace dovrin::audio {

// The direction of a device or stream (its text, "input" or "output", comes from `side_text`).
using Direction = Side;

// One device as the layer enumerates it. `key` is the layer's own handle text; `input` and `output`
// say which directions the device supports.
struct DeviceRef {
  std::string key;
  bool input = false;
  bool output = false;

  bool operator==(const DeviceRef&) const = default;
  // Whether the device supports the direction.
  bool supports(Side side) const { return side == Side::Input ? input : output; }
};

// Sample formats the layer can report for a configuration range.
enum class SampleFormat : std::uint8_t { F32, I16, I24, I32, U8, Other };

// A device's current default configuration for one direction.
struct StreamConfig {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

// One supported configuration range for one direction. The buffer-size range is in frames; both
// bounds are absent when the layer does not know it.
struct StreamConfigRange {
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
  std::optional<std::uint32_t> min_buffer;
  std::optional<std::uint32_t> max_buffer;
};

// The classes of stream errors the layer reports.
enum class StreamErrorKind : std::uint8_t {
  RouteChanged,        // the audio route changed under the stream
  DeviceNotAvailable,  // the device went away or the server connection broke
  ConfigInvalid,       // the stream configuration is no longer valid
  Xrun,                // buffer underrun or overrun
  Other,
};

// Data callback of an input stream: interleaved f32 samples, a whole number of frames, and how long
// before the call the newest of them was taken (zero where the layer cannot tell). Samples a stalled
// sound server hands over late come with their age: by it the owner tells them from samples lost.
using InputCallback = std::move_only_function<void(std::span<const float>, std::chrono::nanoseconds)>;
// Data callback of an output stream: fill every interleaved sample of the buffer.
using OutputCallback = std::move_only_function<void(std::span<float>)>;
// Error callback shared by the streams of one open.
using ErrorCallback = std::function<void(StreamErrorKind)>;

// A built stream. Callbacks begin after `start`; destroying the stream stops it, and once the
// destructor returns no callback of it runs any more.
class DeviceStream {
 public:
  virtual ~DeviceStream() = default;
  // Starts the stream; an error text on failure.
  virtual std::expected<void, std::string> start() = 0;
};

// The platform interface. Calls come from ordinary threads (never from a stream callback); an
// implementation is safe to use from several threads.
class DeviceLayer {
 public:
  virtual ~DeviceLayer() = default;

  // What the layer's error texts come from, for errors reported above it ("PulseAudio").
  virtual std::string_view name() const = 0;
  // Every device, in the layer's enumeration order; an error text when the enumeration fails.
  virtual std::expected<std::vector<DeviceRef>, std::string> devices() = 0;
  // The system default device of the direction; absent when there is none (or it cannot be read).
  virtual std::optional<DeviceRef> default_device(Side side) = 0;
  // The device's human-readable name.
  virtual std::expected<std::string, std::string> description(const DeviceRef& device) = 0;
  // The text form of the device's stable id; absent when the layer has none.
  virtual std::optional<std::string> stable_id(const DeviceRef& device) = 0;
  // The device's current default configuration for the direction.
  virtual std::expected<StreamConfig, std::string> default_config(const DeviceRef& device, Side side) = 0;
  // The configuration ranges the device supports for the direction.
  virtual std::expected<std::vector<StreamConfigRange>, std::string> supported_configs(const DeviceRef& device,
                                                                                       Side side) = 0;
  // Builds a stopped f32 input stream at `config` with the device's default buffer size.
  virtual std::expected<std::unique_ptr<DeviceStream>, std::string> build_input(const DeviceRef& device,
                                                                                StreamConfig config, InputCallback data,
                                                                                ErrorCallback error) = 0;
  // Builds a stopped f32 output stream at `config` with the device's default buffer size.
  virtual std::expected<std::unique_ptr<DeviceStream>, std::string> build_output(const DeviceRef& device,
                                                                                 StreamConfig config,
                                                                                 OutputCallback data,
                                                                                 ErrorCallback error) = 0;
};

}  // namespace dovrin::audio
