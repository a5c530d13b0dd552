// The voice-processing unit on Linux: device-layer streams plus the WebRTC echo canceller.

#include "client/audio/echo/linux_voice_unit.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "client/audio/echo/linux_voice_unit_aec.h"
#include "client/audio/echo/vpio.h"

namespace dovrin::audio {

namespace {

constexpr OsStatus kPropertyNotWritable = -10865;
constexpr std::size_t kBlock = EchoCanceller::kBlock;

std::uint64_t thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

double energy(std::span<const float> samples) {
  double sum = 0.0;
  for (const float s : samples) sum += static_cast<double>(s) * s;
  return sum;
}

// Writes a property value into `out`; a too small buffer is a bad value.
template <typename T>
OsStatus put(std::span<std::byte> out, std::uint32_t& size, const T& value) {
  if (out.size() < sizeof(T)) return unit_status::kInvalidPropertyValue;
  std::memcpy(out.data(), &value, sizeof(T));
  size = sizeof(T);
  return unit_status::kOk;
}

// The hardware format of a device as a stream description (interleaved f32 at the device's rate).
StreamDescription hardware_format(const StreamConfig& config) {
  const std::uint32_t channels = config.channels == 0 ? 1 : config.channels;
  return StreamDescription{static_cast<double>(config.rate), kFormatLinearPcm, kFormatFlagIsFloat | kFormatFlagIsPacked,
                           4 * channels, 1, 4 * channels, channels, 32, 0};
}

}  // namespace

struct LinuxVoiceUnit::Io {
  // Configuration: written by property calls under `config`, read by the callbacks only while running
  // (callbacks and their enabling cannot change then).
  std::mutex config;
  bool mic_enabled = false;
  bool speaker_enabled = false;
  CallbackStruct input;
  CallbackStruct render;
  std::uint32_t max_frames = kMaxFramesPerSlice;
  bool agc = false;
  bool initialized = false;
  bool running = false;
  std::atomic<bool> bypass{false};

  // Serialises the canceller between the two stream callbacks (one thread on PulseAudio: uncontended)
  // and the AGC switch.
  std::mutex processing;
  std::optional<EchoCanceller> canceller;

  // Re-blocking into 10 ms blocks; each array belongs to one stream callback.
  std::array<float, kBlock> far{};
  std::size_t far_fill = 0;
  std::array<float, kBlock> near{};
  std::size_t near_fill = 0;
  std::array<float, kBlock> ready{};  // the processed block the input callback renders
  std::size_t ready_len = 0;
  double out_time = 0.0;
  double in_time = 0.0;

  std::unique_ptr<DeviceStream> input_stream;
  std::unique_ptr<DeviceStream> output_stream;

  std::atomic<std::uint64_t> blocks{0};
  std::atomic<std::uint64_t> cancelled{0};
  std::atomic<double> near_energy{0.0};
  std::atomic<double> out_energy{0.0};
  std::atomic<std::uint64_t> cpu_ns{0};
  std::atomic<std::uint64_t> stream_errors{0};

  // The speaker wants samples: the render callback fills them in slices, the far end is analysed.
  void on_output(std::span<float> out) {
    for (std::size_t done = 0; done < out.size();) {
      const std::size_t n = std::min<std::size_t>(max_frames, out.size() - done);
      const std::span<float> piece = out.subspan(done, n);
      OsStatus status = unit_status::kNoConnection;
      if (render.proc != nullptr) {
        AudioBuffer buffer{1, static_cast<std::uint32_t>(n * sizeof(float)), piece.data()};
        AudioBufferList list{1, &buffer};
        std::uint32_t flags = 0;
        const UnitTimeStamp stamp{out_time, 0, 1};
        status = render.proc(render.ref, &flags, &stamp, kSpeakerBus, static_cast<std::uint32_t>(n), &list);
      }
      if (status != unit_status::kOk) std::fill(piece.begin(), piece.end(), 0.0f);
      out_time += static_cast<double>(n);
      feed_far(piece);
      done += n;
    }
  }

  void feed_far(std::span<const float> samples) {
    while (!samples.empty()) {
      const std::size_t take = std::min(kBlock - far_fill, samples.size());
      std::copy_n(samples.begin(), take, far.begin() + static_cast<std::ptrdiff_t>(far_fill));
      far_fill += take;
      samples = samples.subspan(take);
      if (far_fill < kBlock) break;
      far_fill = 0;
      if (bypass.load(std::memory_order_relaxed)) continue;
      std::lock_guard lock(processing);
      if (!canceller) continue;
      const std::uint64_t begun = thread_cpu_ns();
      canceller->analyze_far(far);
      cpu_ns.fetch_add(thread_cpu_ns() - begun, std::memory_order_relaxed);
    }
  }

  // Microphone samples arrived: every full 10 ms block is processed and handed to the input callback.
  void on_input(std::span<const float> samples) {
    while (!samples.empty()) {
      const std::size_t take = std::min(kBlock - near_fill, samples.size());
      std::copy_n(samples.begin(), take, near.begin() + static_cast<std::ptrdiff_t>(near_fill));
      near_fill += take;
      samples = samples.subspan(take);
      if (near_fill < kBlock) break;
      near_fill = 0;
      process_near();
    }
  }

  void process_near() {
    near_energy.fetch_add(energy(near), std::memory_order_relaxed);
    ready = near;
    if (!bypass.load(std::memory_order_relaxed)) {
      std::lock_guard lock(processing);
      if (canceller) {
        const std::uint64_t begun = thread_cpu_ns();
        canceller->process_near(ready);
        cpu_ns.fetch_add(thread_cpu_ns() - begun, std::memory_order_relaxed);
        cancelled.fetch_add(1, std::memory_order_relaxed);
      }
    }
    out_energy.fetch_add(energy(ready), std::memory_order_relaxed);
    blocks.fetch_add(1, std::memory_order_relaxed);
    ready_len = kBlock;
    if (input.proc != nullptr) {
      std::uint32_t flags = 0;
      const UnitTimeStamp stamp{in_time, 0, 1};
      (void)input.proc(input.ref, &flags, &stamp, kMicBus, static_cast<std::uint32_t>(kBlock), nullptr);
    }
    in_time += static_cast<double>(kBlock);
    ready_len = 0;
  }

  void drop_streams() {
    input_stream.reset();
    output_stream.reset();
  }
};

std::optional<ComponentRef> LinuxVoiceComponents::find_next(const ComponentDescription& description) {
  const auto& want = kVoiceProcessingComponent;
  if (description.type != want.type || description.subtype != want.subtype ||
      (description.manufacturer != 0 && description.manufacturer != want.manufacturer)) {
    return std::nullopt;
  }
  return ComponentRef{0};
}

OsStatus LinuxVoiceComponents::instance_new(ComponentRef component, std::unique_ptr<VoiceUnit>& out) {
  if (component.index != 0) return unit_status::kParamError;
  out = std::make_unique<LinuxVoiceUnit>(layer_);
  return unit_status::kOk;
}

LinuxVoiceUnit::LinuxVoiceUnit(std::shared_ptr<DeviceLayer> layer) : layer_(std::move(layer)), io_(std::make_unique<Io>()) {}

LinuxVoiceUnit::~LinuxVoiceUnit() {
  (void)stop();
  (void)uninitialize();
}

OsStatus LinuxVoiceUnit::set_property(UnitProperty id, UnitScope scope, std::uint32_t element,
                                      std::span<const std::byte> value) {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  switch (id) {
    case UnitProperty::EnableIO: {
      auto on = value_from<std::uint32_t>(value);
      if (!on) return unit_status::kInvalidPropertyValue;
      if (io.initialized) return unit_status::kCannotDoInCurrentContext;
      if (scope == UnitScope::Input && element == kMicBus) {
        io.mic_enabled = *on != 0;
      } else if (scope == UnitScope::Output && element == kSpeakerBus) {
        io.speaker_enabled = *on != 0;
      } else {
        return unit_status::kInvalidElement;
      }
      return unit_status::kOk;
    }
    case UnitProperty::StreamFormat: {
      const bool client = (scope == UnitScope::Output && element == kMicBus) ||
                          (scope == UnitScope::Input && element == kSpeakerBus);
      const bool hardware = (scope == UnitScope::Input && element == kMicBus) ||
                            (scope == UnitScope::Output && element == kSpeakerBus);
      if (hardware) return kPropertyNotWritable;
      if (!client) return unit_status::kInvalidElement;
      auto format = value_from<StreamDescription>(value);
      if (!format) return unit_status::kInvalidPropertyValue;
      if (*format != client_format(EchoCanceller::kRate)) return unit_status::kFormatNotSupported;
      return unit_status::kOk;
    }
    case UnitProperty::InputCallback:
    case UnitProperty::RenderCallback: {
      auto callback = value_from<CallbackStruct>(value);
      if (!callback) return unit_status::kInvalidPropertyValue;
      if (io.running) return unit_status::kCannotDoInCurrentContext;
      if (id == UnitProperty::InputCallback) {
        if (scope != UnitScope::Global) return unit_status::kInvalidScope;
        io.input = *callback;
      } else {
        if (scope != UnitScope::Input || element != kSpeakerBus) return unit_status::kInvalidElement;
        io.render = *callback;
      }
      return unit_status::kOk;
    }
    case UnitProperty::MaximumFramesPerSlice: {
      auto frames = value_from<std::uint32_t>(value);
      if (!frames || *frames == 0) return unit_status::kInvalidPropertyValue;
      if (io.initialized) return unit_status::kCannotDoInCurrentContext;
      io.max_frames = *frames;
      return unit_status::kOk;
    }
    case UnitProperty::BypassVoiceProcessing: {
      auto on = value_from<std::uint32_t>(value);
      if (!on) return unit_status::kInvalidPropertyValue;
      io.bypass.store(*on != 0, std::memory_order_relaxed);
      return unit_status::kOk;
    }
    case UnitProperty::VoiceProcessingEnableAgc: {
      auto on = value_from<std::uint32_t>(value);
      if (!on) return unit_status::kInvalidPropertyValue;
      std::lock_guard processing(io.processing);
      if (io.canceller && !io.canceller->set_agc(*on != 0)) return unit_status::kCannotDoInCurrentContext;
      io.agc = *on != 0;
      return unit_status::kOk;
    }
    case UnitProperty::OtherAudioDuckingConfiguration:
      return unit_status::kInvalidProperty;  // no counterpart on this platform
  }
  return unit_status::kInvalidProperty;
}

OsStatus LinuxVoiceUnit::get_property(UnitProperty id, UnitScope scope, std::uint32_t element,
                                      std::span<std::byte> out, std::uint32_t& size) {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  switch (id) {
    case UnitProperty::EnableIO:
      if (scope == UnitScope::Input && element == kMicBus) return put(out, size, std::uint32_t{io.mic_enabled});
      if (scope == UnitScope::Output && element == kSpeakerBus) return put(out, size, std::uint32_t{io.speaker_enabled});
      return unit_status::kInvalidElement;
    case UnitProperty::StreamFormat: {
      if ((scope == UnitScope::Output && element == kMicBus) || (scope == UnitScope::Input && element == kSpeakerBus)) {
        return put(out, size, client_format(EchoCanceller::kRate));
      }
      const bool input = scope == UnitScope::Input && element == kMicBus;
      if (!input && !(scope == UnitScope::Output && element == kSpeakerBus)) return unit_status::kInvalidElement;
      const Side side = input ? Side::Input : Side::Output;
      auto device = layer_->default_device(side);
      if (!device) return unit_status::kNoConnection;
      auto config = layer_->default_config(*device, side);
      if (!config) return unit_status::kCannotDoInCurrentContext;
      return put(out, size, hardware_format(*config));
    }
    case UnitProperty::MaximumFramesPerSlice:
      return put(out, size, io.max_frames);
    case UnitProperty::BypassVoiceProcessing:
      return put(out, size, std::uint32_t{io.bypass.load(std::memory_order_relaxed)});
    case UnitProperty::VoiceProcessingEnableAgc:
      return put(out, size, std::uint32_t{io.agc});
    case UnitProperty::InputCallback:
    case UnitProperty::RenderCallback:
    case UnitProperty::OtherAudioDuckingConfiguration:
      return unit_status::kInvalidProperty;
  }
  return unit_status::kInvalidProperty;
}

OsStatus LinuxVoiceUnit::initialize() {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  if (io.initialized) return unit_status::kOk;
  auto canceller = EchoCanceller::create(io.agc);
  if (!canceller) return unit_status::kCannotDoInCurrentContext;
  std::lock_guard processing(io.processing);
  io.canceller.emplace(std::move(*canceller));
  io.initialized = true;
  return unit_status::kOk;
}

OsStatus LinuxVoiceUnit::uninitialize() {
  (void)stop();
  Io& io = *io_;
  std::lock_guard lock(io.config);
  std::lock_guard processing(io.processing);
  io.canceller.reset();
  io.initialized = false;
  return unit_status::kOk;
}

OsStatus LinuxVoiceUnit::start() {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  if (!io.initialized) return unit_status::kUninitialized;
  if (io.running) return unit_status::kOk;
  io.far_fill = io.near_fill = io.ready_len = 0;
  const StreamConfig mono{EchoCanceller::kRate, 1};
  ErrorCallback on_error = [state = &io](StreamErrorKind) {
    state->stream_errors.fetch_add(1, std::memory_order_relaxed);
  };
  if (io.mic_enabled) {
    auto device = layer_->default_device(Side::Input);
    if (!device) return unit_status::kNoConnection;
    auto stream = layer_->build_input(*device, mono, [state = &io](std::span<const float> s) { state->on_input(s); },
                                      on_error);
    if (!stream) return unit_status::kCannotDoInCurrentContext;
    io.input_stream = std::move(*stream);
  }
  if (io.speaker_enabled) {
    auto device = layer_->default_device(Side::Output);
    if (!device) {
      io.drop_streams();
      return unit_status::kNoConnection;
    }
    auto stream = layer_->build_output(*device, mono, [state = &io](std::span<float> s) { state->on_output(s); },
                                       on_error);
    if (!stream) {
      io.drop_streams();
      return unit_status::kCannotDoInCurrentContext;
    }
    io.output_stream = std::move(*stream);
  }
  for (auto* stream : {io.input_stream.get(), io.output_stream.get()}) {
    if (stream != nullptr && !stream->start()) {
      io.drop_streams();
      return unit_status::kCannotDoInCurrentContext;
    }
  }
  io.running = true;
  return unit_status::kOk;
}

OsStatus LinuxVoiceUnit::stop() {
  Io& io = *io_;
  std::lock_guard lock(io.config);
  io.drop_streams();  // once the streams are gone no callback runs
  io.running = false;
  return unit_status::kOk;
}

OsStatus LinuxVoiceUnit::render(std::uint32_t*, const UnitTimeStamp*, std::uint32_t bus, std::uint32_t frames,
                                AudioBufferList* data) {
  Io& io = *io_;
  if (bus != kMicBus) return unit_status::kInvalidElement;
  if (data == nullptr || data->count == 0 || data->buffers == nullptr) return unit_status::kParamError;
  if (frames > io.ready_len) return unit_status::kTooManyFrames;
  for (std::uint32_t i = 0; i < data->count; ++i) {
    AudioBuffer& buffer = data->buffers[i];
    if (buffer.data == nullptr) {
      buffer.data = io.ready.data();
      buffer.byte_size = frames * sizeof(float);
      continue;
    }
    const std::size_t n = std::min<std::size_t>(frames, buffer.byte_size / sizeof(float));
    std::memcpy(buffer.data, io.ready.data(), n * sizeof(float));
  }
  return unit_status::kOk;
}

LinuxVoiceMetrics LinuxVoiceUnit::metrics() const {
  const Io& io = *io_;
  return LinuxVoiceMetrics{io.blocks.load(), io.cancelled.load(), io.near_energy.load(), io.out_energy.load(),
                           io.cpu_ns.load(), io.stream_errors.load()};
}

std::unique_ptr<AudioBackend> make_voice_processing(std::shared_ptr<DeviceLayer> layer, const rt::Clock& clock) {
  return std::make_unique<VoiceProcessing>(std::make_shared<LinuxVoiceComponents>(layer), layer, clock);
}

}  // namespace dovrin::audio
