// The scripted voice-processing unit.

#include "client/audio/echo/fake_voice_unit.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace dovrin::audio {

namespace {

std::string key_text(UnitProperty id, UnitScope scope, std::uint32_t element) {
  return fmt::format("{}/{}/{}", static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(scope), element);
}

template <typename T>
std::vector<std::byte> bytes_of(const T& value) {
  auto bytes = value_bytes(value);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

// One instance over the script.
class FakeVoiceUnit final : public VoiceUnit {
 public:
  explicit FakeVoiceUnit(std::shared_ptr<FakeVoiceScript> script) : script_(std::move(script)) {}
  ~FakeVoiceUnit() override {
    std::lock_guard lock(script_->mutex_);
    script_->calls_.push_back("dispose");
    script_->running_ = false;
    script_->input_ = {};
    script_->render_ = {};
  }

  OsStatus set_property(UnitProperty id, UnitScope scope, std::uint32_t element,
                        std::span<const std::byte> value) override {
    const FakeVoiceScript::Key key{id, scope, element};
    std::function<void(bool)> hook;
    {
      std::lock_guard lock(script_->mutex_);
      std::string call = "set " + key_text(id, scope, element);
      if (auto u32 = value_from<std::uint32_t>(value)) call += fmt::format("={}", *u32);
      script_->calls_.push_back(std::move(call));
      if (id == UnitProperty::BypassVoiceProcessing) hook = script_->bypass_hook_;
    }
    if (hook) hook(value_from<std::uint32_t>(value).value_or(0) != 0);
    std::lock_guard lock(script_->mutex_);
    if (auto failure = script_->set_failures_.find(key); failure != script_->set_failures_.end() && failure->second) {
      return failure->second;
    }
    if (id == UnitProperty::InputCallback || id == UnitProperty::RenderCallback) {
      auto callback = value_from<CallbackStruct>(value);
      if (!callback) return unit_status::kInvalidPropertyValue;
      (id == UnitProperty::InputCallback ? script_->input_ : script_->render_) = *callback;
    }
    script_->values_[key] = std::vector<std::byte>(value.begin(), value.end());
    return unit_status::kOk;
  }

  OsStatus get_property(UnitProperty id, UnitScope scope, std::uint32_t element, std::span<std::byte> out,
                        std::uint32_t& size) override {
    const FakeVoiceScript::Key key{id, scope, element};
    std::lock_guard lock(script_->mutex_);
    script_->calls_.push_back("get " + key_text(id, scope, element));
    if (auto failure = script_->get_failures_.find(key); failure != script_->get_failures_.end() && failure->second) {
      return failure->second;
    }
    const std::vector<std::byte>* stored = nullptr;
    if (auto seeded = script_->seeded_.find(key); seeded != script_->seeded_.end()) stored = &seeded->second;
    if (auto set = script_->values_.find(key); stored == nullptr && set != script_->values_.end()) stored = &set->second;
    if (stored == nullptr) return unit_status::kInvalidProperty;
    if (out.size() < stored->size()) return unit_status::kInvalidPropertyValue;
    std::memcpy(out.data(), stored->data(), stored->size());
    size = static_cast<std::uint32_t>(stored->size());
    return unit_status::kOk;
  }

  OsStatus initialize() override { return step("initialize"); }
  OsStatus uninitialize() override { return step("uninitialize"); }
  OsStatus start() override {
    const OsStatus status = step("start");
    if (status == unit_status::kOk) {
      std::lock_guard lock(script_->mutex_);
      script_->running_ = true;
    }
    return status;
  }
  OsStatus stop() override {
    std::lock_guard lock(script_->mutex_);
    script_->calls_.push_back("stop");
    script_->running_ = false;
    return unit_status::kOk;
  }

  OsStatus render(std::uint32_t*, const UnitTimeStamp*, std::uint32_t bus, std::uint32_t frames,
                  AudioBufferList* data) override {
    std::lock_guard lock(script_->mutex_);
    if (auto failure = script_->call_failures_.find("render"); failure != script_->call_failures_.end() && failure->second) {
      return failure->second;
    }
    if (bus != kMicBus) return unit_status::kInvalidElement;
    if (data == nullptr || data->count == 0 || data->buffers[0].data == nullptr) return unit_status::kParamError;
    auto* out = static_cast<float*>(data->buffers[0].data);
    const std::size_t n = std::min<std::size_t>(frames, data->buffers[0].byte_size / sizeof(float));
    for (std::size_t i = 0; i < n; ++i) {
      if (script_->mic_.empty()) {
        out[i] = 0.0f;
      } else {
        out[i] = script_->mic_.front();
        script_->mic_.pop_front();
      }
    }
    return unit_status::kOk;
  }

 private:
  OsStatus step(const char* call) {
    std::lock_guard lock(script_->mutex_);
    script_->calls_.emplace_back(call);
    auto failure = script_->call_failures_.find(call);
    return failure == script_->call_failures_.end() ? unit_status::kOk : failure->second;
  }

  std::shared_ptr<FakeVoiceScript> script_;
};

FakeVoiceScript::FakeVoiceScript() {
  set_max_frames(1156);
  set_hardware_format(true, StreamDescription{48000.0, kFormatLinearPcm, 0x9, 4, 1, 4, 1, 32, 0});
  set_hardware_format(false, StreamDescription{48000.0, kFormatLinearPcm, 0x9, 8, 1, 8, 2, 32, 0});
}

void FakeVoiceScript::set_component_present(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}
void FakeVoiceScript::fail_new_instance(OsStatus status) {
  std::lock_guard lock(mutex_);
  new_instance_ = status;
}
void FakeVoiceScript::fail_set(UnitProperty id, UnitScope scope, std::uint32_t element, OsStatus status) {
  std::lock_guard lock(mutex_);
  set_failures_[{id, scope, element}] = status;
}
void FakeVoiceScript::fail_get(UnitProperty id, UnitScope scope, std::uint32_t element, OsStatus status) {
  std::lock_guard lock(mutex_);
  get_failures_[{id, scope, element}] = status;
}
void FakeVoiceScript::fail_call(const std::string& call, OsStatus status) {
  std::lock_guard lock(mutex_);
  call_failures_[call] = status;
}
void FakeVoiceScript::set_max_frames(std::optional<std::uint32_t> frames) {
  std::lock_guard lock(mutex_);
  const Key key{UnitProperty::MaximumFramesPerSlice, UnitScope::Global, 0};
  if (frames) {
    seeded_[key] = bytes_of(*frames);
  } else {
    seeded_.erase(key);
    get_failures_[key] = unit_status::kInvalidProperty;
  }
}
void FakeVoiceScript::set_hardware_format(bool input, std::optional<StreamDescription> format) {
  std::lock_guard lock(mutex_);
  const Key key = input ? Key{UnitProperty::StreamFormat, UnitScope::Input, kMicBus}
                        : Key{UnitProperty::StreamFormat, UnitScope::Output, kSpeakerBus};
  if (format) {
    seeded_[key] = bytes_of(*format);
  } else {
    seeded_.erase(key);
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

OsStatus FakeVoiceScript::fire_input(std::uint32_t frames) {
  CallbackStruct callback;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || input_.proc == nullptr) return unit_status::kUninitialized;
    callback = input_;
  }
  std::uint32_t flags = 0;
  const UnitTimeStamp stamp{};
  return callback.proc(callback.ref, &flags, &stamp, kMicBus, frames, nullptr);
}

OsStatus FakeVoiceScript::fire_render(std::uint32_t frames, std::vector<std::vector<float>>& out) {
  CallbackStruct callback;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || render_.proc == nullptr) return unit_status::kUninitialized;
    callback = render_;
  }
  std::vector<AudioBuffer> buffers;
  for (auto& buffer : out) {
    buffers.push_back({1, static_cast<std::uint32_t>(buffer.size() * sizeof(float)), buffer.data()});
  }
  AudioBufferList list{static_cast<std::uint32_t>(buffers.size()), buffers.data()};
  std::uint32_t flags = 0;
  const UnitTimeStamp stamp{};
  return callback.proc(callback.ref, &flags, &stamp, kSpeakerBus, frames, out.empty() ? nullptr : &list);
}

void FakeVoiceScript::stall(bool input, bool stalled) {
  std::lock_guard lock(mutex_);
  stalled_[input ? 0 : 1] = stalled;
}

void FakeVoiceScript::pump(std::uint32_t frames) {
  bool input_stalled = false;
  bool output_stalled = false;
  {
    std::lock_guard lock(mutex_);
    input_stalled = stalled_[0];
    output_stalled = stalled_[1];
  }
  if (!output_stalled) {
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
std::optional<std::vector<std::byte>> FakeVoiceScript::value(UnitProperty id, UnitScope scope,
                                                            std::uint32_t element) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find({id, scope, element});
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::optional<ComponentRef> FakeVoiceComponents::find_next(const ComponentDescription& description) {
  std::lock_guard lock(script_->mutex_);
  script_->calls_.push_back("find");
  if (!script_->present_ || description != kVoiceProcessingComponent) return std::nullopt;
  return ComponentRef{0};
}

OsStatus FakeVoiceComponents::instance_new(ComponentRef, std::unique_ptr<VoiceUnit>& out) {
  {
    std::lock_guard lock(script_->mutex_);
    script_->calls_.push_back("new");
    if (script_->new_instance_ != 0) return script_->new_instance_;
    ++script_->instances_;
    script_->values_.clear();
    script_->input_ = {};
    script_->render_ = {};
  }
  out = std::make_unique<FakeVoiceUnit>(script_);
  return unit_status::kOk;
}

}  // namespace dovrin::audio
