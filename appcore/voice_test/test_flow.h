#pragma once
// `TestFlow`: the state machine of the blind voice test. The core owns one beside the application
// state and changes it on the core thread only: with the user's test actions (`act`) and with the
// messages of the test's audio threads (`apply`). Every recording raises the run number; a message of
// another run is dropped, so nothing that outlives its run can change the flow.
//
//   std::uint64_t run = flow.start_recording();             // then TestCmd::Record{run}
//   if (auto modes = flow.apply(std::move(msg), available, rng)) process(flow.run, flow.recorded, *modes);

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "appcore/event.h"
#include "appcore/voice_test/clip_pool.h"
#include "appcore/voice_test/test_action.h"
#include "appcore/voice_test/test_msg.h"
#include "appcore/voice_test/test_result.h"
#include "client/audio/ns/suppressor.h"

namespace dovrin::appcore::voice_test {

struct Phase {
  // Nothing recorded in this visit of the screen.
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Recording {
    std::uint64_t samples = 0;
    float level_db = -100.0f;
    bool operator==(const Recording&) const = default;
  };
  struct Processing {
    float progress = 0.0f;
    bool operator==(const Processing&) const = default;
  };
  // Every clip is ready; the labels are shown, the modes hidden.
  struct Listening {
    bool operator==(const Listening&) const = default;
  };
  struct Revealed {
    TestResult result;
    bool operator==(const Revealed&) const = default;
  };
  struct Failed {
    std::string error;
    bool operator==(const Failed&) const = default;
  };

  std::variant<Idle, Recording, Processing, Listening, Revealed, Failed> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const Phase&) const = default;
};

// What the test actions reach outside the flow: the "voice-test" audio thread and the result files.
class TestPort {
 public:
  virtual ~TestPort() = default;
  // Hands a command to the audio thread without waiting.
  virtual void send(TestCmd cmd) = 0;
  // Writes the result file; its path, or the error text.
  virtual std::expected<std::filesystem::path, std::string> save_result(const TestResult& result) = 0;
  // Writes the clips as WAV files; their folder, or the error text.
  virtual std::expected<std::filesystem::path, std::string> save_wavs(const TestResult& result,
                                                                      const std::vector<Clip>& clips) = 0;
};

// The application's version and the seven-digit source revision it was built from.
std::string app_version();
std::string git_hash();

// The label of clip `index`: the one character with code (65 + index) modulo 256, so "A", "B", "C".
std::string label_name(std::size_t index);

class TestFlow;

// The result of a reveal: a label per mode with its mode text and the user's marks.
TestResult reveal(const std::vector<audio::NsMode>& modes, const TestFlow& flow, const std::string& input_device,
                  std::uint32_t input_rate, std::uint64_t timestamp, float atten_db);

class TestFlow {
 public:
  std::optional<std::size_t> best;
  std::vector<bool> robotic;  // one flag per clip once a recording arrived
  std::optional<std::size_t> playing;
  std::vector<float> recorded;
  std::string input_device;
  std::uint32_t input_rate = 0;
  std::vector<audio::NsMode> modes;  // entry i is the mode behind label i
  std::vector<Clip> clips;           // entry i is the recording through modes[i]
  std::optional<std::string> notice;
  Phase phase;
  std::uint64_t run = 0;
  // The processing's clip buffers, one per mode of a test, reused once the flow and the playback let go
  // of a test's clips.
  std::shared_ptr<ClipPool> clip_buffers = std::make_shared<ClipPool>(3);

  // Back to the initial state, keeping `run` so that late messages of an earlier run stay stale, and
  // the clip buffers for the next test.
  void reset();
  // Starts a new run from any phase and returns its number (the first is 1).
  std::uint64_t start_recording();
  // Applies a message of the audio threads; `available` are the modes to shuffle, `rng` the core's
  // generator. Returns the shuffled modes when the message completed a recording (processing starts).
  std::optional<std::vector<audio::NsMode>> apply(TestMsg msg, const std::vector<audio::NsMode>& available,
                                                  std::uint64_t& rng);
  // Applies a user action: commands go to `port`, files are written through it. `atten_db` is the
  // user's attenuation setting, `unix_secs` the wall clock for a reveal. Returns the events the action
  // produces for the reducer (UseWinner and Close); an action whose condition fails does nothing.
  std::vector<Event> act(const TestAction& action, TestPort& port, float atten_db, std::uint64_t unix_secs);
};

}  // namespace dovrin::appcore::voice_test
