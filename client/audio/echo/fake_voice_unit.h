#pragma once
// A scripted voice-processing unit for tests: every call is recorded, every set-up step and setting
// (lookup, instance creation, buses, formats, callbacks, initialize, AGC, bypass, ducking, start,
// render) can be made to fail with a given cause, the maximum frames, hardware formats and settings
// read back what the test says, and the two callbacks run only when the test drives them (by hand, or
// with `pump`, which skips a stalled direction). A hook runs inside the bypass change, so a test can
// make bypass slow (advance a manual clock, or block) or refuse it (a scripted failure).
//
// One `FakeVoiceScript` is shared by the test and every unit made from it; it is thread-safe.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/audio/echo/voice_unit.h"

namespace dovrin::audio {

class FakeVoiceScript {
 public:
  FakeVoiceScript();

  // Scripted failures. `call` is a step as `calls` records it without its value: "find", "new",
  // "enable mic", "enable speaker", "mic client format", "speaker client format", "input callback",
  // "render callback", "initialize", "agc", "bypass", "ducking", "start", "render". `cause` empty: no
  // failure.
  void fail(const std::string& call, std::string cause);
  // Makes a read-back fail: "agc", "bypass", "ducking", "max frames", "hardware mic", "hardware speaker".
  void fail_read(const std::string& read);
  // The read-back values (absent: the read fails).
  void set_max_frames(std::optional<std::uint32_t> frames);
  void set_hardware_format(Bus bus, std::optional<HardwareFormat> format);
  // Runs inside every bypass change (on the calling thread, no lock held), before its outcome.
  void on_bypass(std::function<void(bool)> hook);

  // Microphone samples the next renders of the microphone deliver (zeros when they run out).
  void queue_mic(const std::vector<float>& samples);

  // Drives the input callback with `frames` frames; the callback's result (an error when the unit is
  // not running or has no input callback).
  UnitResult fire_input(std::uint32_t frames);
  // Drives the render callback asking for `frames` frames, with one buffer per element of `out` (each
  // as large as that element). False when the unit is not running or has no render callback.
  bool fire_render(std::uint32_t frames, std::vector<std::vector<float>>& out);
  // Marks a direction as stalled: `pump` skips it.
  void stall(Bus bus, bool stalled);
  // One I/O cycle: the render callback (unless stalled) then the input callback (unless stalled).
  void pump(std::uint32_t frames);

  // Every call so far, in order: "find", "new", "enable mic", "mic client format 48000", "input
  // callback", "initialize", "max frames", "agc=1", "bypass=0", "ducking=1/10", "start",
  // "hardware mic", "read agc", "stop", "uninitialize", "dispose", ...
  std::vector<std::string> calls() const;
  // Whether a unit is running (started and not stopped), and how many instances were made.
  bool running() const;
  int instances() const;

 private:
  friend class FakeVoiceComponents;
  friend class FakeVoiceUnit;
  // The scripted cause of `call`, if it fails.
  std::optional<UnitError> failing(const std::string& call) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> failures_;
  std::set<std::string> read_failures_;
  std::optional<std::uint32_t> max_frames_;
  std::map<Bus, HardwareFormat> hardware_;
  std::optional<bool> agc_;
  std::optional<bool> bypass_;
  std::optional<Ducking> ducking_;
  std::function<void(bool)> bypass_hook_;
  std::deque<float> mic_;
  std::vector<std::string> calls_;
  std::shared_ptr<const UnitInputCallback> input_;
  std::shared_ptr<const UnitRenderCallback> render_;
  bool running_ = false;
  bool stalled_[2] = {false, false};
  int instances_ = 0;
};

// The components over a script.
class FakeVoiceComponents final : public VoiceComponents {
 public:
  explicit FakeVoiceComponents(std::shared_ptr<FakeVoiceScript> script) : script_(std::move(script)) {}
  UnitResult find() override;
  std::expected<std::unique_ptr<VoiceUnit>, UnitError> make() override;

 private:
  std::shared_ptr<FakeVoiceScript> script_;
};

}  // namespace dovrin::audio
