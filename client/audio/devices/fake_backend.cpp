/*
 * Plays an audio system from memory: tests script devices, defaults and failures, and drive the
 * stream callbacks by hand from their own thread. The layer and its streams share one State behind
 * a single mutex, and each stream enters itself in the State's list when built and leaves it when
 * destroyed. Driving calls such as run_input look a started stream up in that list and run its
 * callback with the mutex held, so a callback must not call the layer or destroy a stream. The
 * echo backend opens ordinary streams on such a layer and wraps them with a scripted bypass
 * control.
 */
#include "client/audio/devices/fake_backend.h"

#include <algorithm>
#include <array>

namespace dovrin::audio {

namespace {

// The slot of a direction in the State's two-element arrays.
std::size_t index(Direction direction) { return direction == Direction::Input ? 0 : 1; }

class FakeStream;

}  // namespace

// Owned jointly by the layer and its streams, so a stream can outlive the layer and still take
// itself off the list.
struct FakeDeviceLayer::State {
  mutable std::mutex mutex;
  std::vector<FakeDevice> devices;
  // Kept as names, not devices: a default may name a device that is not there, and then
  // default_device answers none.
  std::array<std::optional<std::string>, 2> defaults;
  std::optional<std::string> listing_error;
  std::map<std::string, std::string> config_errors;
  std::array<std::optional<std::string>, 2> build_errors;
  std::array<std::optional<std::string>, 2> start_errors;
  std::array<std::size_t, 2> builds{0, 0};
  std::function<void()> start_hook;
  // Not owning. The pointers stay valid because a stream's destructor removes its own under the
  // mutex.
  std::vector<FakeStream*> streams;  // alive, oldest first

  // The pointer goes into the vector, so it holds only while the mutex is held and no device is
  // added or removed.
  FakeDevice* find(const std::string& name) {
    auto it = std::find_if(devices.begin(), devices.end(), [&](const FakeDevice& d) { return d.name == name; });
    return it == devices.end() ? nullptr : &*it;
  }
  // Looks the device up by name each time, so a ref to a removed device finds nothing, and finds a
  // device again once one of that name is added. The 5 is the length of "fake:".
  FakeDevice* find_ref(const DeviceRef& ref) {
    if (ref.key.rfind("fake:", 0) != 0) return nullptr;
    return find(ref.key.substr(5));
  }
};

namespace {

DeviceRef ref_of(const FakeDevice& device) {
  return {"fake:" + device.name, device.input.has_value(), device.output.has_value()};
}

class FakeStream final : public DeviceStream {
 public:
  FakeStream(std::shared_ptr<FakeDeviceLayer::State> state, FakeDeviceLayer::StreamInfo info, InputCallback input,
             OutputCallback output, ErrorCallback error)
      : state_(std::move(state)),
        info_(std::move(info)),
        input_(std::move(input)),
        output_(std::move(output)),
        error_(std::move(error)) {
    std::lock_guard lock(state_->mutex);
    state_->streams.push_back(this);
  }

  // Taking the mutex makes this wait for a callback that is running on another thread; once off
  // the list, the stream gets no further calls.
  ~FakeStream() override {
    std::lock_guard lock(state_->mutex);
    std::erase(state_->streams, this);
  }

  // A scripted error leaves the stream not started, so run_input, run_output and raise_error pass
  // it by.
  std::expected<void, std::string> start() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(state_->mutex);
      if (const auto& error = state_->start_errors[index(info_.direction)]) return std::unexpected(*error);
      info_.started = true;
      // Copied so that it can run after the mutex is released. The hook may therefore call the
      // layer, for example remove this device, and the stream, already marked started, then gets
      // the error.
      hook = state_->start_hook;
    }
    if (hook) hook();
    return {};
  }

  // The accessors below are used with the state's mutex held.
  const FakeDeviceLayer::StreamInfo& info() const { return info_; }
  InputCallback& input() { return input_; }
  OutputCallback& output() { return output_; }
  ErrorCallback& error() { return error_; }

 private:
  std::shared_ptr<FakeDeviceLayer::State> state_;
  FakeDeviceLayer::StreamInfo info_;
  InputCallback input_;
  OutputCallback output_;
  ErrorCallback error_;
};

}  // namespace

FakeDeviceLayer::FakeDeviceLayer() : state_(std::make_shared<State>()) {}
FakeDeviceLayer::~FakeDeviceLayer() = default;

// A device of the same name is replaced in place and keeps its position in the listing; open
// streams are not told.
void FakeDeviceLayer::add(FakeDevice device) {
  std::lock_guard lock(state_->mutex);
  if (FakeDevice* existing = state_->find(device.name)) {
    *existing = std::move(device);
  } else {
    state_->devices.push_back(std::move(device));
  }
}

bool FakeDeviceLayer::remove(const std::string& name) {
  std::lock_guard lock(state_->mutex);
  const auto before = state_->devices.size();
  std::erase_if(state_->devices, [&](const FakeDevice& d) { return d.name == name; });
  if (state_->devices.size() == before) return false;
  // The device is already gone when the error callbacks run. The streams stay on the list until
  // their owner destroys them, and those not started hear nothing.
  for (FakeStream* stream : state_->streams) {
    if (stream->info().device == name && stream->info().started) stream->error()(StreamErrorKind::DeviceNotAvailable);
  }
  return true;
}

void FakeDeviceLayer::set_default(Direction direction, std::optional<std::string> name) {
  std::lock_guard lock(state_->mutex);
  state_->defaults[index(direction)] = std::move(name);
}

// Changes the default configuration only. Scripted ranges and the configuration of open streams
// stay as they are, and an unknown name or a direction the device lacks is ignored.
void FakeDeviceLayer::set_rate(const std::string& name, Direction direction, std::uint32_t rate) {
  std::lock_guard lock(state_->mutex);
  if (FakeDevice* device = state_->find(name)) {
    auto& config = direction == Direction::Input ? device->input : device->output;
    if (config) config->rate = rate;
  }
}

void FakeDeviceLayer::on_start(std::function<void()> hook) {
  std::lock_guard lock(state_->mutex);
  state_->start_hook = std::move(hook);
}

void FakeDeviceLayer::fail_listing(std::optional<std::string> error) {
  std::lock_guard lock(state_->mutex);
  state_->listing_error = std::move(error);
}

// Stored by name, so it covers both directions, makes default_config and supported_configs fail
// alike, and lasts through a removal of the device until cleared with an absent error.
void FakeDeviceLayer::fail_config(const std::string& name, std::optional<std::string> error) {
  std::lock_guard lock(state_->mutex);
  if (error) {
    state_->config_errors[name] = *error;
  } else {
    state_->config_errors.erase(name);
  }
}

void FakeDeviceLayer::fail_build(Direction direction, std::optional<std::string> error) {
  std::lock_guard lock(state_->mutex);
  state_->build_errors[index(direction)] = std::move(error);
}

void FakeDeviceLayer::fail_start(Direction direction, std::optional<std::string> error) {
  std::lock_guard lock(state_->mutex);
  state_->start_errors[index(direction)] = std::move(error);
}

// Copies taken under the mutex; a later start or close does not show in them.
std::vector<FakeDeviceLayer::StreamInfo> FakeDeviceLayer::streams() const {
  std::lock_guard lock(state_->mutex);
  std::vector<StreamInfo> out;
  for (const FakeStream* stream : state_->streams) out.push_back(stream->info());
  return out;
}

// Counts attempts, including those that failed.
std::size_t FakeDeviceLayer::builds(Direction direction) const {
  std::lock_guard lock(state_->mutex);
  return state_->builds[index(direction)];
}

bool FakeDeviceLayer::run_input(std::span<const float> interleaved, std::chrono::nanoseconds age) {
  std::lock_guard lock(state_->mutex);
  // Walks from the newest stream back, so with two started inputs only the later one gets the
  // samples. False means that no input is started.
  for (auto it = state_->streams.rbegin(); it != state_->streams.rend(); ++it) {
    FakeStream* stream = *it;
    if (stream->info().direction == Direction::Input && stream->info().started) {
      stream->input()(interleaved, age);
      return true;
    }
  }
  return false;
}

std::vector<float> FakeDeviceLayer::run_output(std::size_t frames) {
  std::lock_guard lock(state_->mutex);
  for (auto it = state_->streams.rbegin(); it != state_->streams.rend(); ++it) {
    FakeStream* stream = *it;
    if (stream->info().direction == Direction::Output && stream->info().started) {
      // The buffer is interleaved: 480 frames on 2 channels make 960 samples. A sample the
      // callback leaves unwritten comes back as -2, outside the usual range of -1 to 1.
      std::vector<float> samples(frames * stream->info().config.channels, -2.0f);
      stream->output()(samples);
      return samples;
    }
  }
  return {};
}

// Reaches every started stream of the direction, unlike run_input and run_output, which serve only
// the newest.
void FakeDeviceLayer::raise_error(Direction direction, StreamErrorKind kind) {
  std::lock_guard lock(state_->mutex);
  for (FakeStream* stream : state_->streams) {
    if (stream->info().direction == direction && stream->info().started) stream->error()(kind);
  }
}

std::expected<std::vector<DeviceRef>, std::string> FakeDeviceLayer::devices() {
  std::lock_guard lock(state_->mutex);
  if (state_->listing_error) return std::unexpected(*state_->listing_error);
  std::vector<DeviceRef> out;
  for (const auto& device : state_->devices) out.push_back(ref_of(device));
  return out;
}

std::optional<DeviceRef> FakeDeviceLayer::default_device(Side side) {
  std::lock_guard lock(state_->mutex);
  const auto& name = state_->defaults[index(side)];
  if (!name) return std::nullopt;
  const FakeDevice* device = state_->find(*name);
  if (device == nullptr) return std::nullopt;
  return ref_of(*device);
}

std::expected<std::string, std::string> FakeDeviceLayer::description(const DeviceRef& device) {
  std::lock_guard lock(state_->mutex);
  const FakeDevice* found = state_->find_ref(device);
  if (found == nullptr) return std::unexpected(std::string("device is gone"));
  return found->name;
}

std::optional<std::string> FakeDeviceLayer::stable_id(const DeviceRef& device) {
  std::lock_guard lock(state_->mutex);
  const FakeDevice* found = state_->find_ref(device);
  if (found == nullptr) return std::nullopt;
  return found->id;
}

std::expected<StreamConfig, std::string> FakeDeviceLayer::default_config(const DeviceRef& device, Side side) {
  std::lock_guard lock(state_->mutex);
  const FakeDevice* found = state_->find_ref(device);
  if (found == nullptr) return std::unexpected(std::string("device is gone"));
  // Checked before the direction, so a scripted error also hides that the device lacks it.
  if (auto it = state_->config_errors.find(found->name); it != state_->config_errors.end()) {
    return std::unexpected(it->second);
  }
  const auto& config = side == Direction::Input ? found->input : found->output;
  if (!config) return std::unexpected(std::string("no such direction"));
  return *config;
}

std::expected<std::vector<StreamConfigRange>, std::string> FakeDeviceLayer::supported_configs(const DeviceRef& device,
                                                                                              Side side) {
  std::lock_guard lock(state_->mutex);
  const FakeDevice* found = state_->find_ref(device);
  if (found == nullptr) return std::unexpected(std::string("device is gone"));
  if (auto it = state_->config_errors.find(found->name); it != state_->config_errors.end()) {
    return std::unexpected(it->second);
  }
  const auto& config = side == Direction::Input ? found->input : found->output;
  if (!config) return std::unexpected(std::string("no such direction"));
  const auto& ranges = side == Direction::Input ? found->input_ranges : found->output_ranges;
  if (!ranges.empty()) return ranges;
  // Without scripted ranges the device takes F32 at 8000 to 192000 with its default channel count,
  // so device::pick_side settles on the native rate as long as that lies within these bounds.
  return std::vector<StreamConfigRange>{{8000, 192000, config->channels, SampleFormat::F32, {}, {}}};
}

std::expected<std::unique_ptr<DeviceStream>, std::string> FakeDeviceLayer::build(
    const DeviceRef& device, Direction direction, StreamConfig config, InputCallback input, OutputCallback output,
    ErrorCallback error) {
  std::string name;
  {
    std::lock_guard lock(state_->mutex);
    // Counted before the checks, so that refused builds show in builds() too.
    ++state_->builds[index(direction)];
    if (const auto& failure = state_->build_errors[index(direction)]) return std::unexpected(*failure);
    const FakeDevice* found = state_->find_ref(device);
    const bool has = found != nullptr && (direction == Direction::Input ? found->input : found->output).has_value();
    if (!has) return std::unexpected("no such " + std::string(side_text(direction)) + " device");
    name = found->name;
  }
  // Must come after the mutex is released: the FakeStream constructor locks it again, and it is
  // not recursive. The stream begins as not started.
  return std::make_unique<FakeStream>(state_, StreamInfo{name, direction, config, false}, std::move(input),
                                      std::move(output), std::move(error));
}

std::expected<std::unique_ptr<DeviceStream>, std::string> FakeDeviceLayer::build_input(const DeviceRef& device,
                                                                                       StreamConfig config,
                                                                                       InputCallback data,
                                                                                       ErrorCallback error) {
  // The missing output callback is never called, because run_output passes over streams whose
  // direction is Input.
  return build(device, Direction::Input, config, std::move(data), nullptr, std::move(error));
}

std::expected<std::unique_ptr<DeviceStream>, std::string> FakeDeviceLayer::build_output(const DeviceRef& device,
                                                                                        StreamConfig config,
                                                                                        OutputCallback data,
                                                                                        ErrorCallback error) {
  return build(device, Direction::Output, config, nullptr, std::move(data), std::move(error));
}

namespace {

// The fake echo unit: the plain streams it was opened on plus a scripted bypass control.
class FakeEchoStreams final : public AudioStreams, public EchoUnit {
 public:
  // The control and the mutex are shared, so a control taken from the backend stays readable after
  // these streams are closed.
  FakeEchoStreams(std::unique_ptr<AudioStreams> inner, std::shared_ptr<FakeEchoControl> control,
                  std::shared_ptr<std::mutex> mutex)
      : inner_(std::move(inner)), control_(std::move(control)), mutex_(std::move(mutex)) {}

  BypassState bypass_status() const override {
    std::lock_guard lock(*mutex_);
    return control_->status;
  }
  std::optional<bool> bypass_read_back() const override {
    std::lock_guard lock(*mutex_);
    return control_->read_back;
  }
  // Every request is recorded, accepted or not. No worker carries it out, so the status stays
  // Pending until it is set through the control.
  bool request_bypass(bool on) override {
    std::lock_guard lock(*mutex_);
    control_->requests.push_back(on);
    control_->status = BypassState::Pending;
    return control_->accept;
  }

 private:
  std::unique_ptr<AudioStreams> inner_;
  std::shared_ptr<FakeEchoControl> control_;
  std::shared_ptr<std::mutex> mutex_;
};

}  // namespace

// Holds for every later open until cleared with an absent error.
void FakeEchoBackend::fail_open(std::optional<AudioError> error) { fail_ = std::move(error); }

std::shared_ptr<FakeEchoControl> FakeEchoBackend::control() const { return control_; }

// The choice is ignored and the layer's default devices are opened. A failed open counts in opens_
// as well, but leaves the control of the previous open in place.
std::expected<AudioIo, AudioError> FakeEchoBackend::open(const DeviceChoice&) {
  ++opens_;
  if (fail_) return std::unexpected(*fail_);
  auto io = AudioIo::open_with(*layer_, DeviceChoice{});
  if (!io) return io;
  // A new control for each successful open, so requests made on earlier streams do not mix with
  // those on the new ones.
  control_ = std::make_shared<FakeEchoControl>();
  // The wrapper takes over the plain streams, so destroying it closes them. It also derives from
  // EchoUnit, which is how the engine recognises an echo unit.
  io->streams = std::make_unique<FakeEchoStreams>(std::move(io->streams), control_, mutex_);
  return io;
}

// This backend has no output-only form, so callers get the same error as when the default output
// is missing.
std::expected<AudioIo, AudioError> FakeEchoBackend::open_output(const DeviceChoice&) {
  return std::unexpected(AudioError::NoDefault{Direction::Output});
}

std::pair<DeviceIds, bool> FakeEchoBackend::target_ids(const DeviceChoice& choice) {
  return device::target_ids(*layer_, choice);
}

}  // namespace dovrin::audio
