#pragma once
// A scripted voice-processing unit for tests: every call is recorded, every property set or read and
// every step (lookup, instance creation, initialize, start, render) can be made to fail with a given
// status, the maximum frames and hardware formats read back what the test says, and the two callbacks
// run only when the test drives them (by hand, or with `pump`, which skips a stalled direction). A
// hook runs inside the bypass property call, so a test can make bypass slow (advance a manual clock,
// or block) or refuse it (a scripted failure).
//
// One `FakeVoiceScript` is shared by the test and every unit made from it; it is thread-safe.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/audio/echo/voice_unit.h"

namespace dovrin::audio {

class FakeVoiceScript {
 public:
  // A property address: id, scope, element.
  using Key = std::tuple<UnitProperty, UnitScope, std::uint32_t>;

  FakeVoiceScript();

  // Scripted failures (0: none).
  void set_component_present(bool present);
  void fail_new_instance(OsStatus status);
  void fail_set(UnitProperty id, UnitScope scope, std::uint32_t element, OsStatus status);
  void fail_get(UnitProperty id, UnitScope scope, std::uint32_t element, OsStatus status);
  void fail_call(const std::string& call, OsStatus status);  // "initialize", "start", "render"
  // The read-back values (absent: the read fails).
  void set_max_frames(std::optional<std::uint32_t> frames);
  void set_hardware_format(bool input, std::optional<StreamDescription> format);
  // Runs inside every bypass property set (on the calling thread, no lock held), before its outcome.
  void on_bypass(std::function<void(bool)> hook);

  // Microphone samples the next renders of the microphone bus deliver (zeros when they run out).
  void queue_mic(const std::vector<float>& samples);

  // Drives the input callback with `frames` frames; the callback's status (kUninitialized when the
  // unit is not running or has no input callback).
  OsStatus fire_input(std::uint32_t frames);
  // Drives the render callback asking for `frames` frames, with one buffer per element of `out` (each
  // as large as that element; no list at all when `out` is empty); answers the callback's status.
  OsStatus fire_render(std::uint32_t frames, std::vector<std::vector<float>>& out);
  // Marks a direction as stalled: `pump` skips it.
  void stall(bool input, bool stalled);
  // One I/O cycle: the render callback (unless stalled) then the input callback (unless stalled).
  void pump(std::uint32_t frames);

  // Every call so far, in order ("find", "new", "set 2003/1/1=1", "get 14/0/0", "initialize",
  // "start", "stop", "uninitialize", "dispose", ...).
  std::vector<std::string> calls() const;
  // Whether a unit is running (started and not stopped), and how many instances were made.
  bool running() const;
  int instances() const;
  // The last value set of a property (absent when never set on the current unit).
  std::optional<std::vector<std::byte>> value(UnitProperty id, UnitScope scope, std::uint32_t element) const;

  // Used by the fake unit and components.
  struct Unit;

 private:
  friend class FakeVoiceComponents;
  friend class FakeVoiceUnit;
  mutable std::mutex mutex_;
  bool present_ = true;
  OsStatus new_instance_ = 0;
  std::map<Key, OsStatus> set_failures_;
  std::map<Key, OsStatus> get_failures_;
  std::map<std::string, OsStatus> call_failures_;
  std::map<Key, std::vector<std::byte>> seeded_;  // read-only values (max frames, hardware formats)
  std::map<Key, std::vector<std::byte>> values_;  // what the current unit was set to
  std::function<void(bool)> bypass_hook_;
  std::deque<float> mic_;
  std::vector<std::string> calls_;
  CallbackStruct input_;
  CallbackStruct render_;
  bool running_ = false;
  bool stalled_[2] = {false, false};
  int instances_ = 0;
};

// The components over a script: the voice-processing component is found while the script says so.
class FakeVoiceComponents final : public VoiceComponents {
 public:
  explicit FakeVoiceComponents(std::shared_ptr<FakeVoiceScript> script) : script_(std::move(script)) {}
  std::optional<ComponentRef> find_next(const ComponentDescription& description) override;
  OsStatus instance_new(ComponentRef component, std::unique_ptr<VoiceUnit>& out) override;

 private:
  std::shared_ptr<FakeVoiceScript> script_;
};

}  // namespace dovrin::audio
