// The scripted voice-processing unit.

#include "client/audio/echo/fake_voice_unit.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

namespace dovrin::audio {

namespace {

// Plays a voice-processing unit from a script instead of a device. The units and the components
// share one FakeVoiceScript, which holds the call log, the scripted failures, the settings and the
// two callbacks under a single mutex. A set-up call is logged first, then checked against the
// failures, and changes state only if none is set. Audio moves when the test calls fire_input,
// fire_render or pump, and the callbacks run with the mutex free so that they can call back into
// the unit. The script keeps the state of one unit at a time: make() clears what the last one
// left.
std::string_view bus_text(Bus bus) { return bus == Bus::Mic ? "mic" : "speaker"; }

}  // namespace

// One instance over the script.
class FakeVoiceUnit final : public VoiceUnit {
 public:
  explicit FakeVoiceUnit(std::shared_ptr<FakeVoiceScript> script) : script_(std::move(script)) {}
  // Dropping the callbacks and the running flag makes later fire_input and fire_render calls fail
  // instead of reaching a unit that is gone. The settings stay readable in the script until the
  // next make().
  ~FakeVoiceUnit() override {
    std::lock_guard lock(script_->mutex_);
    script_->calls_.push_back("dispose");
    script_->running_ = false;
    script_->input_.reset();
    script_->render_.reset();
  }

  UnitResult enable(Bus bus) override { return step(fmt::format("enable {}", bus_text(bus))); }
  UnitResult set_client_rate(Bus bus, std::uint32_t rate) override {
    // The rate is passed apart from the name, so a failure set for "mic client format" matches any
    // rate while the log shows "mic client format 48000".
    return step(fmt::format("{} client format", bus_text(bus)), fmt::format(" {}", rate));
  }
  UnitResult set_input_callback(UnitInputCallback callback) override {
    // Held through a shared pointer so that fire_input can copy it under the lock and run it
    // afterwards, even if it is replaced meanwhile.
    return step("input callback", "",
                [&] { script_->input_ = std::make_shared<const UnitInputCallback>(std::move(callback)); });
  }
  UnitResult set_render_callback(UnitRenderCallback callback) override {
    return step("render callback", "",
                [&] { script_->render_ = std::make_shared<const UnitRenderCallback>(std::move(callback)); });
  }
  UnitResult initialize() override { return step("initialize"); }
  void uninitialize() override { (void)step("uninitialize"); }
  UnitResult start() override {
    return step("start", "", [&] { script_->running_ = true; });
  }
  void stop() override {
    (void)step("stop", "", [&] { script_->running_ = false; });
  }

  UnitResult set_agc(bool on) override {
    return step("agc", fmt::format("={}", on ? 1 : 0), [&] { script_->agc_ = on; });
  }
  std::optional<bool> agc() override { return read("agc", script_->agc_); }

  // Does not go through step(): the hook has to run between the record and the outcome, and
  // without the mutex, which is not recursive. The failure is looked up after the hook, so a hook
  // that calls fail("bypass", ...) decides this very change.
  UnitResult set_bypass(bool on) override {
    std::function<void(bool)> hook;
    {
      std::lock_guard lock(script_->mutex_);
      script_->calls_.push_back(fmt::format("bypass={}", on ? 1 : 0));
      hook = script_->bypass_hook_;
    }
    if (hook) hook(on);
    std::lock_guard lock(script_->mutex_);
    if (auto failure = script_->failing("bypass")) return std::unexpected(std::move(*failure));
    script_->bypass_ = on;
    return {};
  }
  std::optional<bool> bypass() override { return read("bypass", script_->bypass_); }

  UnitResult set_ducking(const Ducking& ducking) override {
    return step("ducking", fmt::format("={}/{}", ducking.advanced ? 1 : 0, ducking.level),
                [&] { script_->ducking_ = ducking; });
  }
  std::optional<Ducking> ducking() override { return read("ducking", script_->ducking_); }

  std::optional<std::uint32_t> max_frames() override { return read("max frames", script_->max_frames_, ""); }

  std::optional<HardwareFormat> hardware_format(Bus bus) override {
    const std::string name = fmt::format("hardware {}", bus_text(bus));
    std::lock_guard lock(script_->mutex_);
    script_->calls_.push_back(name);
    auto found = script_->hardware_.find(bus);
    if (script_->read_failures_.contains(name) || found == script_->hardware_.end()) return std::nullopt;
    return found->second;
  }

  UnitResult render_mic(std::span<float> out) override {
    std::lock_guard lock(script_->mutex_);
    // Not added to the call log, unlike the set-up steps. Samples are used up as they are read:
    // 480 asked with 100 queued gives those 100 and then 380 zeros.
    if (auto failure = script_->failing("render")) return std::unexpected(std::move(*failure));
    for (float& sample : out) {
      if (script_->mic_.empty()) {
        sample = 0.0f;
      } else {
        sample = script_->mic_.front();
        script_->mic_.pop_front();
      }
    }
    return {};
  }

 private:
  // Records `call` (with `value` appended), answers its scripted failure or runs `apply`.
  template <typename Apply = void (*)()>
  UnitResult step(
      const std::string& call, const std::string& value = "", Apply apply = [] {}) {
    // Held until the return, so `apply` runs under it and must not call script methods that lock.
    std::lock_guard lock(script_->mutex_);
    script_->calls_.push_back(call + value);
    if (auto failure = script_->failing(call)) return std::unexpected(std::move(*failure));
    apply();
    return {};
  }

  // Records a read ("read agc"; `prefix` empty: the name alone) and answers the value unless the read
  // is scripted to fail.
  template <typename T>
  std::optional<T> read(const std::string& name, const std::optional<T>& value, const std::string& prefix = "read ") {
    // `value` refers to a member of the script; it is read only below, under this lock.
    std::lock_guard lock(script_->mutex_);
    script_->calls_.push_back(prefix + name);
    if (script_->read_failures_.contains(name)) return std::nullopt;
    return value;
  }

  std::shared_ptr<FakeVoiceScript> script_;
};

FakeVoiceScript::FakeVoiceScript() {
  max_frames_ = 1156;
  hardware_[Bus::Mic] = HardwareFormat{48000.0, 1};
  hardware_[Bus::Speaker] = HardwareFormat{48000.0, 2};
}

// The caller must hold mutex_, since locking it again here would deadlock. An empty cause counts
// as no failure, so fail("start", "") lifts an earlier one.
std::optional<UnitError> FakeVoiceScript::failing(const std::string& call) const {
  auto found = failures_.find(call);
  if (found == failures_.end() || found->second.empty()) return std::nullopt;
  return UnitError{found->second};
}

void FakeVoiceScript::fail(const std::string& call, std::string cause) {
  std::lock_guard lock(mutex_);
  failures_[call] = std::move(cause);
}
void FakeVoiceScript::fail_read(const std::string& read) {
  std::lock_guard lock(mutex_);
  read_failures_.insert(read);
}
void FakeVoiceScript::set_max_frames(std::optional<std::uint32_t> frames) {
  std::lock_guard lock(mutex_);
  max_frames_ = frames;
}
void FakeVoiceScript::set_hardware_format(Bus bus, std::optional<HardwareFormat> format) {
  std::lock_guard lock(mutex_);
  if (format) {
    hardware_[bus] = *format;
  } else {
    // With no entry, hardware_format() answers nothing for this bus.
    hardware_.erase(bus);
  }
}
void FakeVoiceScript::on_bypass(std::function<void(bool)> hook) {
  std::lock_guard lock(mutex_);
  bypass_hook_ = std::move(hook);
}
void FakeVoiceScript::queue_mic(const std::vector<float>& samples) {
  std::lock_guard lock(mutex_);
  mic_.insert(mic_.end(), samples.begin(), samples.end());
}

UnitResult FakeVoiceScript::fire_input(std::uint32_t frames) {
  std::shared_ptr<const UnitInputCallback> callback;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || !input_) return std::unexpected(UnitError{"not running"});
    // Copied so that the callback runs after the lock is released: render_mic, called from inside
    // it, takes the same mutex.
    callback = input_;
  }
  return (*callback)(frames);
}

bool FakeVoiceScript::fire_render(std::uint32_t frames, std::vector<std::vector<float>>& out) {
  std::shared_ptr<const UnitRenderCallback> callback;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || !render_) return false;
    callback = render_;
  }
  // The spans view the caller's vectors, so what the callback writes lands in `out` directly.
  std::vector<std::span<float>> buffers(out.begin(), out.end());
  (*callback)(frames, buffers);
  return true;
}

void FakeVoiceScript::stall(Bus bus, bool stalled) {
  std::lock_guard lock(mutex_);
  stalled_[bus == Bus::Mic ? 0 : 1] = stalled;
}

void FakeVoiceScript::pump(std::uint32_t frames) {
  bool input_stalled = false;
  bool output_stalled = false;
  {
    std::lock_guard lock(mutex_);
    // Both flags are read once, so a stall set from within the render callback counts from the
    // next pump.
    input_stalled = stalled_[0];
    output_stalled = stalled_[1];
  }
  if (!output_stalled) {
    // One mono buffer, thrown away after the callback has filled it.
    std::vector<std::vector<float>> out{std::vector<float>(frames)};
    (void)fire_render(frames, out);
  }
  if (!input_stalled) (void)fire_input(frames);
}

std::vector<std::string> FakeVoiceScript::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
bool FakeVoiceScript::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}
int FakeVoiceScript::instances() const {
  std::lock_guard lock(mutex_);
  return instances_;
}

UnitResult FakeVoiceComponents::find() {
  std::lock_guard lock(script_->mutex_);
  script_->calls_.push_back("find");
  if (auto failure = script_->failing("find")) return std::unexpected(std::move(*failure));
  return {};
}

std::expected<std::unique_ptr<VoiceUnit>, UnitError> FakeVoiceComponents::make() {
  {
    std::lock_guard lock(script_->mutex_);
    script_->calls_.push_back("new");
    if (auto failure = script_->failing("new")) return std::unexpected(std::move(*failure));
    // Counted after the failure check, so a refused make() changes neither the count nor the
    // settings.
    ++script_->instances_;
    // Only the unit's own settings and callbacks are cleared; scripted failures, formats, stalls
    // and queued microphone samples carry over to the new unit.
    script_->agc_.reset();
    script_->bypass_.reset();
    script_->ducking_.reset();
    script_->input_.reset();
    script_->render_.reset();
  }
  return std::make_unique<FakeVoiceUnit>(script_);
}

}  // namespace dovrin::audio
