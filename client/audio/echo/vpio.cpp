// The voice-processing unit's set-up, read-back, bypass worker and teardown.

#include "client/audio/echo/vpio.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "runtime/log.h"
#include "runtime/try.h"

namespace dovrin::audio {

namespace {

constexpr const char* kTarget = "client::audio::vpio";

// The "vpio-bypass" thread: applies each queued request until the queue is closed.
void bypass_loop(rt::Receiver<bool> requests, std::shared_ptr<std::atomic<BypassState>> status, VoiceUnit* unit,
                 const rt::Clock* clock) {
  while (auto on = requests.recv()) {
    const rt::Instant begun = clock->now();
    const UnitResult result = unit->set_bypass(*on);
    const double ms = std::chrono::duration<double, std::milli>(clock->now() - begun).count();
    const std::string outcome = result ? "ok" : result.error().cause;
    if (ms > Vpio::kSlowBypassMs) {
      log::warn(kTarget, "voice processing bypass was slow", {{"on", *on}, {"ms", ms}, {"status", outcome}});
    } else {
      log::info(kTarget, "voice processing bypass", {{"on", *on}, {"ms", ms}, {"status", outcome}});
    }
    status->store(!result ? BypassState::Refused
                  : *on   ? BypassState::Bypassed
                          : BypassState::Active,
                  std::memory_order_release);
  }
}

// A failing step's error: the step's name and the unit's cause.
auto step_failed(const char* step, UnitError error) {
  return std::unexpected(AudioError::Vpio{step, std::move(error.cause)});
}

// Steps 4-6: both buses enabled at the client rate, the callbacks on their contexts.
std::expected<void, AudioError> connect_buses(VoiceUnit& unit, std::uint32_t rate, vpio::InCtx* in, vpio::OutCtx* out) {
  if (auto r = unit.enable(Bus::Mic); !r) return step_failed("enable mic", std::move(r.error()));
  if (auto r = unit.enable(Bus::Speaker); !r) return step_failed("enable speaker", std::move(r.error()));
  if (auto r = unit.set_client_rate(Bus::Mic, rate); !r) return step_failed("mic client format", std::move(r.error()));
  if (auto r = unit.set_client_rate(Bus::Speaker, rate); !r) {
    return step_failed("speaker client format", std::move(r.error()));
  }
  if (auto r = unit.set_input_callback([in](std::uint32_t frames) { return vpio::input_cb(*in, frames); }); !r) {
    return step_failed("input callback", std::move(r.error()));
  }
  if (auto r = unit.set_render_callback([out](std::uint32_t frames, std::span<const std::span<float>> buffers) {
        vpio::render_cb(*out, frames, buffers);
      });
      !r) {
    return step_failed("render callback", std::move(r.error()));
  }
  return {};
}

// Steps 9-10: AGC, bypass, and (best effort) ducking of other audio.
std::expected<void, AudioError> set_processing(VoiceUnit& unit, const VpioSettings& settings) {
  if (auto r = unit.set_agc(settings.agc); !r) return step_failed("agc", std::move(r.error()));
  if (auto r = unit.set_bypass(settings.bypass); !r) return step_failed("bypass", std::move(r.error()));
  if (settings.ducking) (void)unit.set_ducking(Ducking{true, kDuckingLevelMin});
  return {};
}

}  // namespace

// A failing step returns early: whatever was made is torn down by the destructor of `vpio` (the unit
// is stopped, uninitialized as far as it got and disposed; the ring ends and the stats are released
// with it).
std::expected<std::unique_ptr<Vpio>, AudioError> Vpio::start(VoiceComponents& components, const VpioSettings& settings,
                                                             rt::SpscProducer<float> producer,
                                                             rt::SpscConsumer<float> consumer, std::size_t capacity,
                                                             std::shared_ptr<StreamStats> stats,
                                                             const rt::Clock& clock) {
  // 1-2. Find the component and make an instance.
  if (auto found = components.find(); !found) return step_failed("find component", std::move(found.error()));
  auto made = components.make();
  if (!made) return step_failed("new instance", std::move(made.error()));
  std::unique_ptr<Vpio> vpio(new Vpio());
  vpio->clock_ = &clock;
  vpio->unit_ = std::move(*made);
  VoiceUnit& unit = *vpio->unit_;

  // 3. The callback contexts, on the heap so that their addresses stay fixed.
  vpio->in_ctx_ = std::make_unique<vpio::InCtx>(vpio::InCtx{{}, std::move(producer), stats, &unit});
  vpio->out_ctx_ = std::make_unique<vpio::OutCtx>(
      vpio::OutCtx{std::move(consumer), std::move(stats), capacity, settings.rate, true});

  TRY(connect_buses(unit, settings.rate, vpio->in_ctx_.get(), vpio->out_ctx_.get()));

  // 7. Initialize.
  if (auto r = unit.initialize(); !r) return step_failed("initialize", std::move(r.error()));
  vpio->initialized_ = true;

  // 8. The largest slice decides the scratch (never below kMinScratch); a failed read counts as 0.
  vpio->max_frames_ = unit.max_frames().value_or(0);
  vpio->in_ctx_->scratch.assign(std::max<std::size_t>(vpio->max_frames_, vpio::kMinScratch), 0.0f);

  TRY(set_processing(unit, settings));

  // 11-12. Start, then read back what the unit made of it.
  if (auto r = unit.start(); !r) return step_failed("start", std::move(r.error()));
  vpio->started_ = true;
  vpio->read_info();
  return vpio;
}

void Vpio::read_info() {
  VoiceUnit& unit = *unit_;
  if (auto in = unit.hardware_format(Bus::Mic)) {
    hw_in_rate_ = in->rate;
    hw_in_channels_ = in->channels;
  }
  if (auto out = unit.hardware_format(Bus::Speaker)) {
    hw_out_rate_ = out->rate;
    hw_out_channels_ = out->channels;
  }
  agc_ = unit.agc();
  bypass_ = unit.bypass();
  if (auto duck = unit.ducking()) {
    ducking_ = std::pair{duck->advanced, duck->level};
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
    auto& worker = bypass_worker_.emplace(BypassWorker{std::move(sender), std::move(*thread), std::move(status)});
    worker.thread.on_stop([&requests = worker.requests] { requests.close(); });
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
  bypass_worker_.reset();  // ends "vpio-bypass" while the unit it switches is still there
  if (unit_) {
    if (started_) unit_->stop();
    if (initialized_) unit_->uninitialize();
    unit_.reset();  // dispose
  }
  in_ctx_.reset();
  out_ctx_.reset();
}

}  // namespace dovrin::audio
