#include "client/session/voice_session.h"

#include <cmath>

#include <fmt/format.h>

#include "client/audio/devices/devices.h"
#include "client/audio/devices/io.h"
#include "client/audio/voice/encoder.h"
#include "client/audio/sched/realtime.h"
#include "client/audio/engine/engine.h"
#include "client/audio/echo/linux_voice_unit.h"
#include "proto/debug_text.h"
#include "runtime/log.h"

namespace dovrin::session {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kTarget = "client::session";
constexpr auto kPingInterval = 10s;

using StartReport = std::expected<void, audio::AudioError>;

// "[(1, \"General\", false), ...]" and "[(4, \"ann\", Some(1)), ...]" for the "connected" record.
std::string channels_text(const std::vector<proto::control::ChannelInfo>& channels) {
  std::string out = "[";
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("({}, {}, {})", channels[i].id, proto::debug_text(channels[i].name), channels[i].echo);
  }
  return out + "]";
}

std::string users_text(const std::vector<proto::control::UserInfo>& users) {
  std::string out = "[";
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (i) out += ", ";
    const auto& c = users[i].channel_id;
    out += fmt::format("({}, {}, {})", users[i].id, proto::debug_text(users[i].name),
                       c ? fmt::format("Some({})", *c) : std::string("None"));
  }
  return out + "]";
}

// What "audio-worker" is handed.
struct WorkerStart {
  net::Control control;
  net::control::Welcome welcome;
  std::shared_ptr<net::VoiceSocket> socket;
  std::shared_ptr<audio::InputLevels> input_levels;
  std::shared_ptr<audio::SpeakerLevels> speaker_levels;
  rt::Receiver<SessionCmd> commands;
  rt::Sender<SessionEvent> events;
  rt::Sender<StartReport> report;
  std::shared_ptr<VideoSlot> video_slot;
  std::shared_ptr<video::LtrLink> ltr;
  std::shared_ptr<std::atomic<std::uint64_t>> queued;
  SessionConfig config;
};

std::expected<std::shared_ptr<audio::DeviceLayer>, audio::AudioError> device_layer(const AudioSetup& setup) {
  // The call's streams, cues included (they are mixed into its playback), are a phone call's.
  auto layer = setup.open_layer("phone");
  if (!layer) return std::unexpected(audio::AudioError::Device{audio::Side::Output, std::move(layer.error())});
  return std::move(*layer);
}

void worker_body(WorkerStart start) {
  audio::sched::make_realtime(audio::sched::kLoopPriority);
  auto& config = start.config;
  const rt::Clock& clock = *config.clock;
  auto layer = device_layer(config.audio);
  if (!layer) {
    (void)start.report.try_send(std::unexpected(layer.error()));
    return;
  }
  audio::device::log_devices(**layer);
  auto echo = config.audio.echo ? config.audio.echo(*layer) : audio::make_voice_processing(*layer, clock);
  std::optional<audio::AudioEngine> engine = audio::AudioEngine::closed(
      config.devices, config.join.has_value(), std::make_unique<audio::PlainStreams>(*layer), std::move(echo), clock);
  if (auto opened = engine->reopen(); !opened) {
    (void)start.report.try_send(std::unexpected(opened.error()));
    return;
  }
  auto spawned = audio::EncodeThread::spawn(config.ns, start.socket, start.input_levels);
  if (!spawned) {
    (void)start.report.try_send(std::unexpected(spawned.error()));
    return;
  }
  std::optional<audio::EncodeThread> encoder = std::move(*spawned);
  (void)start.report.try_send(StartReport{});

  LoopParts parts;
  parts.engine = &*engine;
  parts.encoder = &*encoder;
  parts.control = &start.control;
  parts.socket = start.socket;
  parts.commands = std::move(start.commands);
  parts.emitter.emplace(std::move(start.events), start.queued, config.wake);
  parts.welcome = start.welcome;
  parts.input_levels = start.input_levels;
  parts.speaker_levels = start.speaker_levels;
  parts.ltr = start.ltr;
  parts.video_slot = start.video_slot;
  parts.frame_sink = config.frame_sink;
  parts.initial.channel = config.join;
  parts.initial.muted = config.muted;
  parts.initial.ptt_open = config.ptt_open;
  if (config.voice_activity && std::isfinite(*config.voice_activity))
    parts.initial.vad_threshold = config.voice_activity;
  parts.clock = &clock;
  run(std::move(parts));

  (void)start.control.send(proto::control::client::LeaveChannel{});
  log::info(kTarget, "bye");
  encoder.reset();
  engine.reset();
  start.report = {};
  // The control connection goes with `start`.
}

// The control connection, logged in, with the join it was asked for sent.
std::expected<net::Control::Connected, SessionError> connect_control(const SessionConfig& config) {
  auto connected = net::Control::connect(config.server, config.token, config.name,
                                         net::ControlOptions{.ping_interval = kPingInterval});
  if (!connected) return std::unexpected(SessionError::Net{std::move(connected.error())});
  const auto& welcome = connected->welcome;
  log::info(kTarget, "connected",
            {{"user_id", welcome.user_id},
             {"channels", channels_text(welcome.channels)},
             {"users", users_text(welcome.users)}});
  if (config.join) {
    if (auto sent = connected->control.send(proto::control::client::JoinChannel{*config.join}); !sent) {
      return std::unexpected(SessionError::Net{std::move(sent.error())});
    }
  }
  return std::move(*connected);
}

// The media socket to the server's media port, announced by a first keep-alive.
std::expected<std::shared_ptr<net::VoiceSocket>, SessionError> open_voice_socket(const net::SocketAddr& peer,
                                                                                 const net::control::Welcome& welcome) {
  auto socket = net::VoiceSocket::create(peer.with_port(welcome.udp_port), welcome.session_id);
  if (!socket) return std::unexpected(SessionError::Net{std::move(socket.error())});
  if (auto sent = (*socket)->send(proto::voice::PacketKind::KeepAlive, 0, 0, {}); !sent) {
    return std::unexpected(SessionError::Net{std::move(sent.error())});
  }
  return std::move(*socket);
}

// Waits for the worker's start report (devices open, encoder running); a worker that failed is joined,
// one that vanished without a report is left to end alone.
std::expected<void, SessionError> await_start(rt::NamedThread& worker, rt::Receiver<StartReport>& reports) {
  auto report = reports.recv();
  if (!report) {
    worker.detach();
    return std::unexpected(SessionError::WorkerExited{});
  }
  if (!*report) {
    worker.join();
    return std::unexpected(SessionError::Audio{std::move(report->error())});
  }
  return {};
}

}  // namespace

struct VoiceSession::State {
  State(rt::Receiver<SessionEvent> events, rt::Sender<SessionCmd> commands, net::control::Welcome welcome,
        net::SocketAddr server)
      : events(std::move(events)), commands(std::move(commands)), welcome(std::move(welcome)), server(server) {}

  rt::Receiver<SessionEvent> events;
  std::optional<rt::Sender<SessionCmd>> commands;
  net::control::Welcome welcome;
  net::SocketAddr server;
  std::shared_ptr<VideoSlot> video_slot = std::make_shared<VideoSlot>();
  std::shared_ptr<video::LtrLink> ltr = std::make_shared<video::LtrLink>();
  std::shared_ptr<std::atomic<std::uint64_t>> queued = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<audio::InputLevels> input_levels = std::make_shared<audio::InputLevels>();
  std::shared_ptr<audio::SpeakerLevels> speaker_levels = std::make_shared<audio::SpeakerLevels>();
  rt::NamedThread worker;  // last: its stop action offers Shutdown through `commands`
};

std::expected<VoiceSession, SessionError> VoiceSession::start(SessionConfig config) {
  auto connected = connect_control(config);
  if (!connected) return std::unexpected(std::move(connected.error()));
  auto& control = connected->control;
  const auto& welcome = connected->welcome;
  const net::SocketAddr peer = control.peer();
  auto socket = open_voice_socket(peer, welcome);
  if (!socket) return std::unexpected(std::move(socket.error()));

  auto [cmd_tx, cmd_rx] = rt::bounded<SessionCmd>(kCommandQueue);
  auto [event_tx, event_rx] = rt::bounded<SessionEvent>(Emitter::kQueue);
  auto [report_tx, report_rx] = rt::bounded<StartReport>(1);
  auto state = std::make_unique<State>(std::move(event_rx), std::move(cmd_tx), welcome, peer);
  WorkerStart start{std::move(control),
                    welcome,
                    *socket,
                    state->input_levels,
                    state->speaker_levels,
                    std::move(cmd_rx),
                    std::move(event_tx),
                    std::move(report_tx),
                    state->video_slot,
                    state->ltr,
                    state->queued,
                    std::move(config)};
  auto worker =
      rt::try_spawn_named("audio-worker", [start = std::move(start)]() mutable { worker_body(std::move(start)); });
  if (!worker) {
    return std::unexpected(SessionError::Audio{audio::AudioError::Spawn{worker.error().message()}});
  }
  if (auto started = await_start(*worker, report_rx); !started) return std::unexpected(std::move(started.error()));
  log::info(kTarget, "session running");
  worker->on_stop([state = state.get()] {
    if (auto commands = std::exchange(state->commands, std::nullopt)) (void)commands->try_send(SessionCmd::Shutdown{});
  });
  state->worker = std::move(*worker);
  return VoiceSession(std::move(state));
}

VoiceSession::VoiceSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
VoiceSession::VoiceSession(VoiceSession&&) noexcept = default;
VoiceSession& VoiceSession::operator=(VoiceSession&&) noexcept = default;
VoiceSession::~VoiceSession() = default;

bool VoiceSession::send(SessionCmd command) {
  if (!state_ || !state_->commands) return false;
  if (std::holds_alternative<SessionCmd::PlayCue>(command.value) && state_->commands->len() >= kCommandQueue / 2)
    return false;
  return state_->commands->try_send(std::move(command)).has_value();
}

std::expected<SessionEvent, rt::RecvError> VoiceSession::try_recv() {
  if (!state_) return std::unexpected(rt::RecvError::Disconnected);
  auto event = state_->events.try_recv();
  if (event) state_->queued->fetch_sub(1, std::memory_order_acq_rel);
  return event;
}

std::optional<SessionSender> VoiceSession::sender() const {
  if (!state_ || !state_->commands) return std::nullopt;
  return SessionSender(*state_->commands, state_->video_slot, state_->ltr);
}

audio::InputLevelValues VoiceSession::input_level() const { return state_->input_levels->load(); }

std::vector<std::pair<std::uint32_t, float>> VoiceSession::speaker_levels() const {
  return state_->speaker_levels->snapshot();
}

void VoiceSession::stop_and_join() {
  if (state_) state_->worker.stop_and_join();
}

void VoiceSession::shutdown(VoiceSession session) { session.stop_and_join(); }

const net::control::Welcome& VoiceSession::welcome() const { return state_->welcome; }
const net::SocketAddr& VoiceSession::server() const { return state_->server; }

}  // namespace dovrin::session
