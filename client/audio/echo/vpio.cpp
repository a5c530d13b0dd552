// The voice-processing unit's set-up, read-back, bypass worker and teardown.

#include "client/audio/echo/vpio.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "runtime/log.h"

namespace dovrin::audio {

namespace {

constexpr const char* kTarget = "client::audio::vpio";

// Sets a property from a trivially copyable value.
template <typename T>
OsStatus set(VoiceUnit& unit, UnitProperty id, UnitScope scope, std::uint32_t element, const T& value) {
  return unit.set_property(id, scope, element, value_bytes(value));
}

// Reads a property of exactly sizeof(T) bytes; a short read counts as a failure.
template <typename T>
std::expected<T, OsStatus> get(VoiceUnit& unit, UnitProperty id, UnitScope scope, std::uint32_t element) {
  T value{};
  std::uint32_t size = sizeof(T);
  auto bytes = std::as_writable_bytes(std::span<T, 1>(&value, 1));
  const OsStatus status = unit.get_property(id, scope, element, bytes, size);
  if (status != unit_status::kOk) return std::unexpected(status);
  if (size != sizeof(T)) return std::unexpected(unit_status::kInvalidPropertyValue);
  return value;
}

// The "vpio-bypass" thread: applies each queued request until the queue is closed.
void bypass_loop(rt::Receiver<bool> requests, std::shared_ptr<std::atomic<BypassState>> status, VoiceUnit* unit,
                 const rt::Clock* clock) {
  while (auto on = requests.recv()) {
    const rt::Instant begun = clock->now();
    const OsStatus result = set(*unit, UnitProperty::BypassVoiceProcessing, UnitScope::Global, 0,
                                std::uint32_t{*on ? 1u : 0u});
    const double ms = std::chrono::duration<double, std::milli>(clock->now() - begun).count();
    if (ms > Vpio::kSlowBypassMs) {
      log::warn(kTarget, "voice processing bypass was slow", {{"on", *on}, {"ms", ms}, {"status", result}});
    } else {
      log::info(kTarget, "voice processing bypass", {{"on", *on}, {"ms", ms}, {"status", result}});
    }
    status->store(result != unit_status::kOk ? BypassState::Refused
                  : *on                      ? BypassState::Bypassed
                                             : BypassState::Active,
                  std::memory_order_release);
  }
}

}  // namespace

namespace vpio {

std::expected<std::uint32_t, OsStatus> get_prop(VoiceUnit& unit, UnitProperty property) {
  return get<std::uint32_t>(unit, property, UnitScope::Global, 0);
}

}  // namespace vpio

std::expected<std::unique_ptr<Vpio>, AudioError> Vpio::start(VoiceComponents& components, const VpioSettings& settings,
                                                             rt::SpscProducer<float> producer,
                                                             rt::SpscConsumer<float> consumer, std::size_t capacity,
                                                             std::shared_ptr<StreamStats> stats,
                                                             const rt::Clock& clock) {
  // A failing step: whatever was made is torn down by the destructor of `vpio` (the unit is stopped,
  // uninitialized as far as it got and disposed; the ring ends and the stats are released with it).
  const auto failed = [](const char* step, OsStatus status) {
    return std::unexpected(AudioError::Vpio{step, status});
  };

  // 1-2. Find the component and make an instance.
  const auto component = components.find_next(kVoiceProcessingComponent);
  if (!component) return failed("find component", unit_status::kNotFound);
  std::unique_ptr<Vpio> vpio(new Vpio());
  vpio->clock_ = &clock;
  if (const OsStatus s = components.instance_new(*component, vpio->unit_); s != unit_status::kOk || !vpio->unit_) {
    return failed("new instance", s != unit_status::kOk ? s : unit_status::kNotFound);
  }
  VoiceUnit& unit = *vpio->unit_;

  // 3. The callback contexts, on the heap so that their addresses stay fixed.
  vpio->in_ctx_ = std::make_unique<vpio::InCtx>(vpio::InCtx{{}, std::move(producer), stats, &unit});
  vpio->out_ctx_ = std::make_unique<vpio::OutCtx>(vpio::OutCtx{std::move(consumer), std::move(stats), capacity,
                                                               settings.rate, true});

  // 4-6. Buses, client formats, callbacks.
  const std::uint32_t one = 1;
  if (const OsStatus s = set(unit, UnitProperty::EnableIO, UnitScope::Input, kMicBus, one); s != 0) {
    return failed("enable mic", s);
  }
  if (const OsStatus s = set(unit, UnitProperty::EnableIO, UnitScope::Output, kSpeakerBus, one); s != 0) {
    return failed("enable speaker", s);
  }
  const StreamDescription format = client_format(settings.rate);
  if (const OsStatus s = set(unit, UnitProperty::StreamFormat, UnitScope::Output, kMicBus, format); s != 0) {
    return failed("mic client format", s);
  }
  if (const OsStatus s = set(unit, UnitProperty::StreamFormat, UnitScope::Input, kSpeakerBus, format); s != 0) {
    return failed("speaker client format", s);
  }
  const CallbackStruct input{&vpio::input_cb, vpio->in_ctx_.get()};
  if (const OsStatus s = set(unit, UnitProperty::InputCallback, UnitScope::Global, kMicBus, input); s != 0) {
    return failed("input callback", s);
  }
  const CallbackStruct render{&vpio::render_cb, vpio->out_ctx_.get()};
  if (const OsStatus s = set(unit, UnitProperty::RenderCallback, UnitScope::Input, kSpeakerBus, render); s != 0) {
    return failed("render callback", s);
  }

  // 7. Initialize.
  if (const OsStatus s = unit.initialize(); s != 0) return failed("initialize", s);
  vpio->initialized_ = true;

  // 8. The largest slice decides the scratch (never below kMinScratch); a failed read counts as 0.
  vpio->max_frames_ = vpio::get_prop(unit, UnitProperty::MaximumFramesPerSlice).value_or(0);
  vpio->in_ctx_->scratch.assign(std::max<std::size_t>(vpio->max_frames_, vpio::kMinScratch), 0.0f);

  // 9-10. AGC, bypass, and (best effort) ducking of other audio.
  if (const OsStatus s = set(unit, UnitProperty::VoiceProcessingEnableAgc, UnitScope::Global, 0,
                             std::uint32_t{settings.agc ? 1u : 0u});
      s != 0) {
    return failed("agc", s);
  }
  if (const OsStatus s = set(unit, UnitProperty::BypassVoiceProcessing, UnitScope::Global, 0,
                             std::uint32_t{settings.bypass ? 1u : 0u});
      s != 0) {
    return failed("bypass", s);
  }
  if (settings.ducking) {
    (void)set(unit, UnitProperty::OtherAudioDuckingConfiguration, UnitScope::Global, 0,
              DuckingConfiguration{1, kDuckingLevelMin});
  }

  // 11-12. Start, then read back what the unit made of it.
  if (const OsStatus s = unit.start(); s != 0) return failed("start", s);
  vpio->started_ = true;
  vpio->read_info();
  return vpio;
}

void Vpio::read_info() {
  VoiceUnit& unit = *unit_;
  if (auto in = get<StreamDescription>(unit, UnitProperty::StreamFormat, UnitScope::Input, kMicBus)) {
    hw_in_rate_ = in->sample_rate;
    hw_in_channels_ = in->channels_per_frame;
  }
  if (auto out = get<StreamDescription>(unit, UnitProperty::StreamFormat, UnitScope::Output, kSpeakerBus)) {
    hw_out_rate_ = out->sample_rate;
    hw_out_channels_ = out->channels_per_frame;
  }
  const auto flag = [](std::expected<std::uint32_t, OsStatus> read) -> std::optional<bool> {
    if (!read) return std::nullopt;
    return *read != 0;
  };
  agc_ = flag(vpio::get_prop(unit, UnitProperty::VoiceProcessingEnableAgc));
  bypass_ = flag(vpio::get_prop(unit, UnitProperty::BypassVoiceProcessing));
  if (auto duck = get<DuckingConfiguration>(unit, UnitProperty::OtherAudioDuckingConfiguration, UnitScope::Global, 0)) {
    ducking_ = std::pair{duck->enable_advanced_ducking != 0, duck->ducking_level};
  } else {
    ducking_.reset();
  }
}

bool Vpio::request_bypass(bool on) {
  if (!bypass_worker_) {
    auto [sender, receiver] = rt::bounded<bool>(1);
    auto status = std::make_shared<std::atomic<BypassState>>(BypassState::Pending);
    auto thread = rt::try_spawn_named(
        "vpio-bypass", [receiver = std::move(receiver), status, unit = unit_.get(), clock = clock_]() mutable {
          bypass_loop(std::move(receiver), std::move(status), unit, clock);
        });
    if (!thread) return false;  // everything made here is dropped; the next request tries again
    bypass_worker_.emplace(BypassWorker{std::move(sender), std::move(*thread), std::move(status)});
  } else {
    bypass_worker_->status->store(BypassState::Pending, std::memory_order_release);
  }
  return bypass_worker_->requests.try_send(on).has_value();
}

BypassState Vpio::bypass_status() const {
  if (!bypass_worker_) return BypassState::Pending;
  return bypass_worker_->status->load(std::memory_order_acquire);
}

Vpio::~Vpio() {
  if (bypass_worker_) {
    BypassWorker worker = std::move(*bypass_worker_);
    bypass_worker_.reset();
    worker.requests.close();
    worker.thread.join();
  }
  if (unit_) {
    if (started_) (void)unit_->stop();
    if (initialized_) (void)unit_->uninitialize();
    unit_.reset();  // dispose
  }
  in_ctx_.reset();
  out_ctx_.reset();
}

}  // namespace dovrin::audio
