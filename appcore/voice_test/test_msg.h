#pragma once
// The messages between the core and the voice test's audio threads.
//
//   backend.test_send(TestCmd{TestCmd::Record{run}});      // core → "voice-test" (queue of 8)
//   for (TestMsg& msg : polled.tests) flow.apply(msg, ...); // "voice-test" / "voice-test-ns" → core
//
// Every message of a recording, a playback or a processing carries the run it belongs to, so that the
// flow can drop what outlived its run; only the failure to open the audio devices has no run.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/audio/ns/suppressor.h"

namespace dovrin::appcore::voice_test {

// The recording length: 10 s at 48 kHz, mono.
inline constexpr std::size_t kRecordSamples = 480'000;

// A processed clip: 48 kHz mono samples, shared read-only between the flow and the playback thread.
using Clip = std::shared_ptr<const std::vector<float>>;

// A command to the "voice-test" thread.
struct TestCmd {
  // Start recording for `run`; a recording under way is discarded, a playback stopped.
  struct Record {
    std::uint64_t run = 0;
  };
  // Play `clip` from its start, replacing any playback; `index` comes back in `PlaybackDone`.
  struct Play {
    std::uint64_t run = 0;
    std::uint64_t index = 0;
    Clip clip;
  };
  // Stop any playback.
  struct Stop {};

  std::variant<Record, Play, Stop> value;
};

// A message from the voice test's threads to the flow.
struct TestMsg {
  // Recording under way: the samples so far and the level of the latest input frame.
  struct Level {
    std::uint64_t recorded = 0;
    float level_db = 0.0f;
  };
  // The complete recording (exactly `kRecordSamples`), the input device's name ("unknown" when it gives
  // none) and its rate in Hz (0 when unknown).
  struct Recorded {
    std::vector<float> samples;
    std::string device;
    std::uint32_t rate = 0;
  };
  // The fraction of the processing done, 0 to 1.
  struct Progress {
    float fraction = 0.0f;
  };
  // One clip per mode in the order of the modes processed, or the failure text.
  struct Processed {
    std::expected<std::vector<Clip>, std::string> clips;
  };
  // The clip with this index has played to its end.
  struct PlaybackDone {
    std::uint64_t index = 0;
  };
  struct Failed {
    std::string error;
  };

  std::optional<std::uint64_t> run;  // absent: applies to whatever run is current
  std::variant<Level, Recorded, Progress, Processed, PlaybackDone, Failed> value;
};

// The processing the "voice-test-ns" thread runs: the recording through every mode, in order, calling
// `progress` with the fraction done; one clip per mode, or the failure text of the first mode whose
// suppressor cannot be built. The core hands in its own (the backend only runs it off the core thread).
using Processor = std::function<std::expected<std::vector<Clip>, std::string>(
    const std::vector<float>& samples, const std::vector<audio::NsMode>& modes,
    const std::function<void(float)>& progress)>;

}  // namespace dovrin::appcore::voice_test
