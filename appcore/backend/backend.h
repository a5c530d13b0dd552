#pragma once
// `Backend`: the core's command executor. The reducer decides, the backend does: `run` carries out the
// reducer's commands in order without ever waiting (slow work starts a named worker thread, session
// commands go into the session's queue), and `poll`, once per tick, turns what the workers and the
// voice session sent back into events for the reducer.
//
//   Backend backend(wake, config_dir);
//   backend.run(state.update(event, now), state);
//   auto polled = backend.poll();          // events for the reducer, messages for the voice test
//
// Only the core thread calls it. It owns the running voice session, screen share and camera, the
// picked share target and the voice test's command sender. Each start or stop of a connect, pick,
// share or camera raises that job's generation; a result of an older generation is thrown away by
// `poll`, and an object it carries is torn down on a thread of its own ("session-stop",
// "capture-stop"), never on the core thread. The job threads are started by the backend's launcher
// thread, so neither `run` nor `poll` waits for a thread start.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "appcore/backend/bg.h"
#include "appcore/backend/launcher.h"
#include "appcore/backend/setup.h"
#include "appcore/event.h"
#include "appcore/settings.h"
#include "appcore/state/app_state.h"
#include "appcore/state/command.h"
#include "appcore/voice_test/test_msg.h"
#include "appcore/voice_test/test_result.h"
#include "client/audio/devices/devices.h"
#include "client/session/hooks.h"
#include "runtime/channel.h"

namespace dovrin::appcore {

class Backend {
 public:
  // What one poll gathered, in the order it arrived.
  struct Polled {
    std::vector<Event> events;
    std::vector<voice_test::TestMsg> tests;
  };

  // `wake` is rung by every worker after each message it sends; `config_dir` holds settings.json and
  // the voice-tests folder (none: neither is written).
  Backend(session::WakeFn wake, std::optional<std::filesystem::path> config_dir, BackendSetup setup = {});
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Carries out `commands` in order; reads only the settings of `state`. Never blocks.
  void run(std::vector<Command> commands, const AppState& state);

  // Everything that arrived since the last poll: start errors found by `run`, worker results (stale
  // ones dropped), a share or camera that ended by itself, and the session's events, then "voice
  // session stopped" on every poll once the session's worker has ended. Never blocks.
  Polled poll();

  // Opens the voice test's audio thread ("voice-test") on `choice`, unless it is open already.
  void test_open(audio::DeviceChoice choice);
  // Drops the command sender: the audio thread closes its devices at its next pass.
  void test_close();
  bool test_is_open() const { return static_cast<bool>(test_tx_); }
  // Hands `command` to the audio thread without waiting; dropped with a warning when it cannot.
  void test_send(voice_test::TestCmd command);
  // Runs `process` over `samples` for every mode on "voice-test-ns"; progress and the clips come back
  // as test messages of `run`.
  void test_process(std::uint64_t run, std::vector<float> samples, std::vector<audio::NsMode> modes,
                    voice_test::Processor process);

  // The voice-tests folder in the configuration directory, private to the user (0700, created with
  // the levels above it where missing, narrowed where not).
  std::expected<std::filesystem::path, std::string> tests_dir() const;
  // Writes `result` as "{timestamp}.json" in the voice-tests folder (0600); answers the file's path.
  std::expected<std::filesystem::path, std::string> save_result(const voice_test::TestResult& result) const;
  // Writes each clip as "{timestamp}-{label}-{mode}.wav" (0600); answers the folder or the first failure.
  std::expected<std::filesystem::path, std::string> save_wavs(const voice_test::TestResult& result,
                                                              const std::vector<voice_test::Clip>& clips) const;

  // The sink that receives every video frame; reaches sessions and cameras started afterwards.
  void set_video_sink(session::FrameSink sink) { video_sink_ = std::move(sink); }
  // The running session's microphone levels, or none.
  std::optional<audio::InputLevelValues> input_level() const;
  // The running session's per-user levels; empty without a session.
  std::vector<std::pair<std::uint32_t, float>> speaker_levels() const;

  const std::optional<std::filesystem::path>& config_dir() const { return config_dir_; }
  // The settings of the configuration directory (the defaults without one). A file that exists but is
  // refused is kept aside (`settings_kept`) by the first save after this load, never lost.
  Settings load_settings();
  // Where the file refused by the last `load_settings` is kept aside; absent when none was refused.
  std::optional<std::filesystem::path> settings_kept() const;
  // Saves `settings` to the configuration directory's file; without a directory nothing is written.
  std::expected<void, std::error_code> write_settings(const Settings& settings);
  // Sweeps the stale part files out of the Downloads folder on a "download-sweep" job; for the start.
  void sweep_downloads();
  bool has_session() const { return session_.has_value(); }
  bool share_running() const { return share_ != nullptr; }
  bool camera_running() const { return camera_ != nullptr; }
  bool has_picked() const { return picked_.has_value(); }
  // The running session's transfer endpoint: its control peer and media session id.
  std::optional<std::pair<net::SocketAddr, std::uint32_t>> transfer_target() const;

 private:
  void run_one(Command&& command, const AppState& state);
  void connect(Command::Connect&& command);
  void stop_session();
  void session_command(Command::Session&& command);
  void save_settings(const AppState& state);
  void list_devices();
  void upload(Command::Upload&& command);
  void download(Command::Download&& command);
  void avatar_photo(std::optional<Command::SetAvatarPhoto> photo);
  void reveal(std::string path);
  void pick_share();
  void start_share(std::uint8_t fps);
  void stop_share();
  void start_camera(Command::StartCamera&& command);
  void stop_camera();
  void list_cameras();

  // Starts `body` on a thread named `name` through the launcher; when that is impossible, the result
  // `failure` makes of the system's error is offered on the result channel and the wake is rung.
  void launch(std::string_view name, std::move_only_function<void()> body,
              std::move_only_function<Bg(std::error_code)> failure);
  // Offers a result on the backend's own channel without waiting (lost when it is full).
  void offer(Bg message);
  void drop_share();
  void drop_camera();
  void take_result(Bg&& message, Polled& out);
  // One worker result of each kind into `out`; a result of an attempt since superseded (its generation
  // is not the latest) only has what it holds stopped off the core thread.
  void take(Bg::Connect&& m, Polled& out);
  void take(Bg::Devices&& m, Polled& out);
  void take(Bg::Test&& m, Polled& out);
  void take(Bg::Ready&& m, Polled& out);
  void take(Bg::Picked&& m, Polled& out);
  void take(Bg::Share&& m, Polled& out);
  void take(Bg::Camera&& m, Polled& out);
  // Shuts `session` down on a "session-stop" thread (here, when no thread can be started).
  void stop_off_thread(session::VoiceSession session);

  std::optional<std::filesystem::path> downloads_dir() const;
  std::optional<std::filesystem::path> cache_dir() const;

  BackendSetup setup_;
  backend::Launcher launcher_;
  session::WakeFn wake_;
  std::optional<std::filesystem::path> config_dir_;
  std::optional<SettingsFile> settings_file_;  // in `config_dir_`
  rt::Sender<Bg> results_tx_;
  rt::Receiver<Bg> results_rx_;
  std::optional<session::VoiceSession> session_;
  std::optional<rt::Sender<voice_test::TestCmd>> test_tx_;
  std::optional<std::string> share_error_;
  std::optional<std::string> camera_error_;
  std::unique_ptr<screen::Share> share_;
  std::unique_ptr<camera::Capture> camera_;
  std::optional<screen::Target> picked_;
  session::FrameSink video_sink_;
  std::uint64_t connect_gen_ = 0;
  std::uint64_t pick_gen_ = 0;
  std::uint64_t share_gen_ = 0;
  std::uint64_t camera_gen_ = 0;
};

namespace backend {

// The first address `address` ("host:port") resolves to, or "server address \"{}\": {}" /
// "server address \"{}\" resolves to nothing". May block in the system resolver.
std::expected<net::SocketAddr, std::string> resolve(std::string_view address);

// The text shown for a failed avatar-photo change: "This server is too old for photos" when the server
// could not read the request, else the error's own text.
std::string photo_error(const net::transfer::TransferError& error);

// Saves chat file `file_id` into `folder` through a part file that goes on every failure; the final
// name is the server's, cleaned, and never replaces a file. Answers the saved path or the failure text.
std::expected<std::filesystem::path, std::string> save_download(const net::SocketAddr& server, std::uint32_t session_id,
                                                                std::uint64_t file_id,
                                                                const std::filesystem::path& folder,
                                                                const net::transfer::Progress& progress,
                                                                const net::transfer::Timeouts& timeouts = {});

// A part file nobody has written for this long is left over from a download that was cut off.
inline constexpr std::chrono::hours kStalePart{1};

// Removes the part files that interrupted downloads left in `folder`: only names of the form
// ".dovrin-download-N.part" or ".dovrin-download-N-M.part", only regular files, only those no download
// holds (a download locks its part file while it writes) and last written at least `kStalePart` before
// `now`. Failures are skipped. Answers how many went.
std::size_t sweep_part_files(const std::filesystem::path& folder, std::filesystem::file_time_type now);

// Reports a byte count only when it has grown by at least 262,144 since the last report.
class ByteSteps {
 public:
  static constexpr std::uint64_t kStep = 262'144;
  // True (and remembered) when `total` is a step past the last reported count.
  bool due(std::uint64_t total);

 private:
  std::uint64_t last_ = 0;
};

// Reports a fraction only when it has grown by at least 0.02 since the last report.
class FractionSteps {
 public:
  bool due(float fraction);

 private:
  float last_ = 0.0f;
};

// The body of the "voice-test" thread: owns the audio devices of `choice` on `audio`, records and plays
// on a 20 ms clock until every command sender is gone.
void test_audio(rt::Receiver<voice_test::TestCmd> commands, audio::DeviceChoice choice, rt::Sender<Bg> results,
                session::WakeFn wake, session::AudioSetup audio, const rt::Clock& clock);

// Whether a thread the backend starts for its jobs still runs (or waits for its start) in this
// process. A process about to end waits for none to run, so that no session or file is cut off half
// done.
bool jobs_running();

// Hands a share or a camera to a "capture-stop" thread that drops it (dropped by the launcher, or on
// the calling thread without one, when no thread can be started).
void drop_off_thread(std::unique_ptr<screen::Share> share, const Launcher& launcher);
void drop_off_thread(std::unique_ptr<camera::Capture> capture, const Launcher& launcher);

}  // namespace backend

}  // namespace dovrin::appcore
