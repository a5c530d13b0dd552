#pragma once
// Scriptable stand-ins for tests and benchmarks.
//
// `FakeDeviceLayer` is an audio device layer whose devices, defaults, rates, configuration ranges and
// failures are set by the test, and whose streams run only when the test drives them (`run_input`,
// `run_output`, `raise_error`), so every rule above the layer runs for real with exact sizes and no
// timing. `FakeEchoBackend` is an echo-cancelling backend over the same layer whose open can be made to
// fail and whose bypass control records requests and reports a scripted status.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/audio/devices/io.h"
#include "client/audio/devices/layer.h"
#include "client/audio/devices/echo_unit.h"

namespace dovrin::audio {

// One scripted device. A direction exists when its default configuration is given; with no ranges
// given it supports f32 at 8 to 192 kHz with the default channel count and an unknown buffer size.
struct FakeDevice {
  std::string name;
  std::optional<std::string> id;  // absent: the layer has no stable id for it
  std::optional<StreamConfig> input;
  std::optional<StreamConfig> output;
  std::vector<StreamConfigRange> input_ranges;
  std::vector<StreamConfigRange> output_ranges;
};

class FakeDeviceLayer final : public DeviceLayer {
 public:
  // A stream as the test sees it.
  struct StreamInfo {
    std::string device;
    Direction direction = Direction::Input;
    StreamConfig config;
    bool started = false;
  };

  FakeDeviceLayer();
  ~FakeDeviceLayer() override;

  // Adds a device at the end of the enumeration (or replaces the one with the same name in place).
  void add(FakeDevice device);
  // Removes a device; its running streams report "device not available". False when unknown.
  bool remove(const std::string& name);
  // Makes the named device the default of a direction (absent: no default).
  void set_default(Direction direction, std::optional<std::string> name);
  // Changes the rate of a device's default configuration.
  void set_rate(const std::string& name, Direction direction, std::uint32_t rate);
  // Scripted failures (absent: no failure): enumeration, a device's configuration reads, and every
  // build or start of a direction.
  void fail_listing(std::optional<std::string> error);
  void fail_config(const std::string& name, std::optional<std::string> error);
  void fail_build(Direction direction, std::optional<std::string> error);
  void fail_start(Direction direction, std::optional<std::string> error);

  // Runs `hook` (outside the layer's lock) after every successful stream start; empty: none.
  void on_start(std::function<void()> hook);

  // The streams alive now, oldest first.
  std::vector<StreamInfo> streams() const;
  // Streams built so far in a direction (alive or not).
  std::size_t builds(Direction direction) const;
  // Hands interleaved samples, the newest of them taken `age` before, to the newest started input
  // stream's callback; false when none runs.
  bool run_input(std::span<const float> interleaved, std::chrono::nanoseconds age = {});
  // Asks the newest started output stream's callback for `frames` frames; the interleaved samples it
  // wrote (empty when none runs).
  std::vector<float> run_output(std::size_t frames);
  // Reports a stream error on every started stream of the direction.
  void raise_error(Direction direction, StreamErrorKind kind);

  std::string_view name() const override { return "fake device layer"; }
  std::expected<std::vector<DeviceRef>, std::string> devices() override;
  std::optional<DeviceRef> default_device(Side side) override;
  std::expected<std::string, std::string> description(const DeviceRef& device) override;
  std::optional<std::string> stable_id(const DeviceRef& device) override;
  std::expected<StreamConfig, std::string> default_config(const DeviceRef& device, Side side) override;
  std::expected<std::vector<StreamConfigRange>, std::string> supported_configs(const DeviceRef& device,
                                                                               Side side) override;
  std::expected<std::unique_ptr<DeviceStream>, std::string> build_input(const DeviceRef& device, StreamConfig config,
                                                                        InputCallback data,
                                                                        ErrorCallback error) override;
  std::expected<std::unique_ptr<DeviceStream>, std::string> build_output(const DeviceRef& device, StreamConfig config,
                                                                         OutputCallback data,
                                                                         ErrorCallback error) override;

  struct State;  // shared with the streams, which may outlive the layer

 private:
  std::expected<std::unique_ptr<DeviceStream>, std::string> build(const DeviceRef& device, Direction direction,
                                                                  StreamConfig config, InputCallback input,
                                                                  OutputCallback output, ErrorCallback error);
  std::shared_ptr<State> state_;
};

// What a test sees of the fake echo unit's bypass control.
struct FakeEchoControl {
  BypassState status = BypassState::Pending;
  std::optional<bool> read_back = false;
  std::vector<bool> requests;  // every request made
  bool accept = true;          // false: requests cannot be queued
};

class FakeEchoBackend final : public AudioBackend {
 public:
  explicit FakeEchoBackend(std::shared_ptr<FakeDeviceLayer> layer) : layer_(std::move(layer)) {}

  // The next opens fail with `error` (absent: they succeed).
  void fail_open(std::optional<AudioError> error);
  // The control of the unit opened last (shared with it; lock `mutex()` to read or change it).
  std::shared_ptr<FakeEchoControl> control() const;
  std::mutex& mutex() const { return *mutex_; }
  std::size_t opens() const { return opens_; }

  // Opens the default devices through the layer, marking the streams as an echo unit.
  std::expected<AudioIo, AudioError> open(const DeviceChoice& choice) override;
  // Always fails: the engine never opens the output alone through this backend.
  std::expected<AudioIo, AudioError> open_output(const DeviceChoice& choice) override;
  std::pair<DeviceIds, bool> target_ids(const DeviceChoice& choice) override;

 private:
  std::shared_ptr<FakeDeviceLayer> layer_;
  std::optional<AudioError> fail_;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<FakeEchoControl> control_;
  std::size_t opens_ = 0;
};

}  // namespace dovrin::audio
