/*
 * Carries out the reducer's commands on the core thread and moves slow work off it. `run` passes
 * each command to `run_one`, which picks the method for its type. Connecting and listing devices
 * become jobs started through `launch`; they hold copies of what they need instead of the
 * `Backend`, send a `Bg` on the result channel and then ring the wake. `connect` and
 * `stop_session` both raise `connect_gen_`, which marks the answer of an earlier attempt as stale.
 * A session to be ended is moved out of `session_` and shut down elsewhere.
 */
#include "appcore/backend/backend.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "appcore/paths.h"
#include "runtime/log.h"
#include "runtime/overloaded.h"

namespace dovrin::appcore {

namespace {

constexpr std::string_view kLog = "appcore::backend";

// Both a null pointer and an empty callable are accepted and mean that nobody is to be woken.
void ring(const session::WakeFn& wake) {
  if (wake && *wake) (*wake)();
}

}  // namespace

// `setup_` is declared before `launcher_`, so it is already built when `setup_.spawn` is read;
// keep that order of members.
Backend::Backend(session::WakeFn wake, std::optional<std::filesystem::path> config_dir, BackendSetup setup)
    : setup_(std::move(setup)), launcher_(setup_.spawn), wake_(std::move(wake)), config_dir_(std::move(config_dir)) {
  // Without a configuration directory `settings_file_` stays empty, which turns loading into
  // defaults and saving into nothing.
  if (config_dir_) settings_file_.emplace(*config_dir_ / "settings.json");
  auto [tx, rx] = rt::bounded<Bg>(kResultQueue);
  results_tx_ = std::move(tx);
  results_rx_ = std::move(rx);
}

Backend::~Backend() {
  // The core is going: nothing may outlive it on the core thread's account, but nothing may block it
  // either, so the running objects leave on threads of their own.
  test_close();
  drop_share();
  drop_camera();
  if (session_) {
    auto session = std::move(*session_);
    // Moving the session out leaves the optional engaged, so it has to be reset as well.
    session_.reset();
    stop_off_thread(std::move(session));
  }
}

void Backend::stop_off_thread(session::VoiceSession session) {
  // Both callbacks below need the session, and a `VoiceSession` has one owner, so they share a
  // pointer to it.
  auto moved = std::make_shared<session::VoiceSession>(std::move(session));
  launcher_.launch(
      "session-stop", [moved]() mutable { session::VoiceSession::shutdown(std::move(*moved)); },
      // No thread to stop it on: it stops (and joins its worker) on the launching thread.
      [moved](std::error_code) { session::VoiceSession::shutdown(std::move(*moved)); });
}

bool backend::jobs_running() {
  // These must match the names given to the launcher; a job whose name is not listed here is not
  // noticed once it runs.
  static constexpr std::array<std::string_view, 13> kJobs = {
      "connect",      "session-stop", "capture-stop", "capture-start", "camera-start", "upload", "download",
      "avatar-photo", "reveal",       "voice-test",   "voice-test-ns", "list-devices", "cameras"};
  // Asked before the thread names are read: in the other order a job could leave the queue between
  // the two checks and be seen by neither.
  if (backend::Launcher::any_queued()) return true;
  return std::ranges::any_of(rt::process_thread_names(),
                             [](const std::string& name) { return std::ranges::find(kJobs, name) != kJobs.end(); });
}

void Backend::launch(std::string_view name, std::move_only_function<void()> body,
                     std::move_only_function<Bg(std::error_code)> failure) {
  // This callback runs only when the thread could not be started. It holds its own sender and
  // wake, so it does not reach back into the `Backend`.
  launcher_.launch(name, std::move(body),
                   [tx = results_tx_, wake = wake_, failure = std::move(failure)](std::error_code error) mutable {
                     // An empty `failure`, as `list_devices` passes, means that no result is sent.
                     if (!failure) return;
                     (void)tx.try_send(failure(error));
                     ring(wake);
                   });
}

void Backend::offer(Bg message) { (void)results_tx_.try_send(std::move(message)); }

std::optional<std::filesystem::path> Backend::downloads_dir() const {
  // A folder given in the setup wins over the one `paths` finds.
  if (setup_.downloads_dir) return *setup_.downloads_dir;
  return paths::downloads_dir();
}

std::optional<std::filesystem::path> Backend::cache_dir() const {
  if (setup_.cache_dir) return *setup_.cache_dir;
  return paths::cache_dir();
}

std::optional<std::pair<net::SocketAddr, std::uint32_t>> Backend::transfer_target() const {
  if (!session_) return std::nullopt;
  // Both values are copied, so a transfer can keep them after the session is gone.
  return std::pair{session_->server(), session_->welcome().session_id};
}

std::optional<audio::InputLevelValues> Backend::input_level() const {
  if (!session_) return std::nullopt;
  return session_->input_level();
}

std::vector<std::pair<std::uint32_t, float>> Backend::speaker_levels() const {
  if (!session_) return {};
  return session_->speaker_levels();
}

void Backend::run(std::vector<Command> commands, const AppState& state) {
  for (auto& command : commands) run_one(std::move(command), state);
}

void Backend::run_one(Command&& command, const AppState& state) {
  // There is no catch-all handler, so a new kind of command does not compile until it gets one
  // here. Setting and removing the avatar photo share one method, where no photo means removal.
  std::visit(rt::Overloaded{
                 [&](Command::Connect&& c) { connect(std::move(c)); },
                 [&](Command::StopSession&&) { stop_session(); },
                 [&](Command::Session&& c) { session_command(std::move(c)); },
                 [&](Command::SaveSettings&&) { save_settings(state); },
                 [&](Command::ListDevices&&) { list_devices(); },
                 [&](Command::Upload&& c) { upload(std::move(c)); },
                 [&](Command::Download&& c) { download(std::move(c)); },
                 [&](Command::SetAvatarPhoto&& c) { avatar_photo(std::move(c)); },
                 [&](Command::RemoveAvatarPhoto&&) { avatar_photo(std::nullopt); },
                 [&](Command::Reveal&& c) { reveal(std::move(c.path)); },
                 [&](Command::PickShare&&) { pick_share(); },
                 [&](Command::StartShare&& c) { start_share(c.fps); },
                 [&](Command::StopShare&&) { stop_share(); },
                 [&](Command::ShareKeyframe&&) {
                   // A request that arrives when no share is running is ignored.
                   if (share_) share_->request_keyframe();
                 },
                 [&](Command::StartCamera&& c) { start_camera(std::move(c)); },
                 [&](Command::StopCamera&&) { stop_camera(); },
                 [&](Command::CameraKeyframe&&) {
                   if (camera_) camera_->request_keyframe();
                 },
                 [&](Command::ListCameras&&) { list_cameras(); },
                 // Camera access needs no question on this system: the listing answers at once.
                 [&](Command::RequestCameraPermission&&) { list_cameras(); },
             },
             std::move(command.value));
}

void Backend::connect(Command::Connect&& command) {
  // If a second connect starts before the first has answered, the counter stands at 2 and the
  // first result, tagged 1, is stale.
  const std::uint64_t generation = ++connect_gen_;
  // Copied before `params` moves into the job, because the failure callback needs the channel too.
  const auto channel = command.params.channel;
  auto job = [params = std::move(command.params), tx = results_tx_, wake = wake_, sink = video_sink_,
              audio = setup_.audio, clock = setup_.clock, generation]() mutable {
    // Starts out as a failure only because the result must hold something; each path below
    // replaces it.
    Bg::Connect out{
        .result = std::unexpected(Bg::ConnectFailure{}), .channel = params.channel, .generation = generation};
    // Resolving can block, so it happens inside the job and not on the core thread.
    if (auto address = backend::resolve(params.server); !address) {
      // Not fatal: a name that does not resolve now may do so on a later try.
      out.result = std::unexpected(Bg::ConnectFailure{address.error(), false});
    } else {
      session::SessionConfig config;
      config.server = *address;
      config.token = params.token;
      config.name = params.name;
      config.devices = params.devices;
      config.join = params.channel;
      config.voice_activity = params.vad_threshold_db;
      config.ns = params.ns;
      config.muted = params.muted;
      config.ptt_open = params.open;
      config.wake = wake;
      config.frame_sink = sink;
      config.audio = std::move(audio);
      config.clock = clock;
      auto started = session::VoiceSession::start(std::move(config));
      if (started) {
        out.result = std::move(*started);
      } else {
        // `net` is null for an error of another kind, which then counts as worth retrying. Only a
        // refusal or a server that is too old is fatal.
        const auto* net = started.error().as<session::SessionError::Net>();
        const bool fatal = net && (net->error.kind() == net::NetError::Kind::Rejected ||
                                   net->error.kind() == net::NetError::Kind::ServerTooOld);
        out.result = std::unexpected(Bg::ConnectFailure{started.error().message(), fatal});
      }
    }
    // Logged before the send, which moves `out` away.
    if (!out.result) {
      log::warn(kLog, fmt::format("connect failed: {}", out.result.error().message), {{"server", params.server}});
    }
    (void)tx.send(Bg{std::move(out)});
    // Rung after the send, so that the poll it causes finds the result in the channel.
    ring(wake);
  };
  // A thread that cannot start is answered like any failed attempt, with the same channel and
  // generation, so the reducer is not left waiting.
  launch("connect", std::move(job), [channel, generation](std::error_code error) {
    return Bg{Bg::Connect{
        .result = std::unexpected(Bg::ConnectFailure{fmt::format("spawn connect thread: {}", error.message()), false}),
        .channel = channel,
        .generation = generation}};
  });
}

void Backend::stop_session() {
  // A share that is still starting comes back with the old number, and `poll` tears it down. The
  // camera's counter below works the same way.
  ++share_gen_;
  // A start error not yet polled belongs to the share being stopped and must not be reported
  // afterwards.
  share_error_.reset();
  drop_share();
  ++camera_gen_;
  camera_error_.reset();
  drop_camera();
  // Raised before the check for a session, because a connect may still be under way while there is
  // none, and it has to be cancelled too.
  ++connect_gen_;
  if (!session_) return;
  auto session = std::move(*session_);
  // From here on `has_session` is false, although the old session may still be shutting down.
  session_.reset();
  stop_off_thread(std::move(session));
}

void Backend::session_command(Command::Session&& command) {
  // The text and the cue flag are read first, since `send` takes the command by move and the log
  // lines need both.
  const std::string text = Command(command).text();
  if (!session_) {
    log::warn(kLog, "no session, command dropped", {{"c", text}});
    return;
  }
  const bool cue = std::holds_alternative<SessionCmd::PlayCue>(command.cmd.value);
  if (!session_->send(std::move(command.cmd))) {
    // Cues give way to the user's commands when many come at once; only a lost command is worth a warning.
    if (cue)
      log::debug(kLog, "cue dropped, the session's command queue is busy", {{"c", text}});
    else
      log::warn(kLog, "session command queue full or worker gone, command dropped", {{"c", text}});
  }
}

Settings Backend::load_settings() { return settings_file_ ? settings_file_->load() : Settings{}; }

std::optional<std::filesystem::path> Backend::settings_kept() const {
  return settings_file_ ? settings_file_->kept_path() : std::nullopt;
}

std::expected<void, std::error_code> Backend::write_settings(const Settings& settings) {
  // Having no directory counts as success, not as an error.
  if (!settings_file_) return {};
  return settings_file_->save(settings);
}

void Backend::save_settings(const AppState& state) {
  if (!settings_file_) return;
  // A failure is only logged here; `write_settings` is the variant that returns it to the caller.
  if (auto saved = settings_file_->save(state.settings); !saved) {
    log::warn(kLog, fmt::format("saving settings failed: {}", saved.error().message()),
              {{"path", settings_file_->path().string()}});
  }
}

void Backend::list_devices() {
  auto job = [tx = results_tx_, wake = wake_, audio = setup_.audio]() mutable {
    // If the audio layer does not open, both lists stay empty and are still sent, so the request
    // gets an answer.
    Bg::Devices out;
    // Listing opens no stream: no role.
    if (auto layer = audio.open_layer("")) {
      auto lists = audio::device::list_devices(**layer);
      out.inputs = std::move(lists.inputs);
      out.outputs = std::move(lists.outputs);
    }
    (void)tx.send(Bg{std::move(out)});
    ring(wake);
  };
  launch("list-devices", std::move(job), {});
}

}  // namespace dovrin::appcore
