/*
 * Runs a voice session on a 20 ms clock. `run` starts the video and receiving threads, repeats
 * `Loop::pass` until a pass returns `End`, and then winds the threads down in a fixed order. A
 * pass applies queued commands, brings the engine up to date and feeds the encoder, then takes
 * server messages and received packets and plays one mixed frame. Commands and server messages
 * change the shared state `s_`, which the audio steps read later in the same pass. Between passes
 * `wait_for` keeps the encoder fed unless the mode is silent. Figures gather in `window_` and go
 * out about once a second.
 */
#include "client/session/loop.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "client/audio/dsp/gain.h"
#include "client/audio/sched/realtime.h"
#include "proto/control.h"
#include "runtime/log.h"
#include "runtime/thread.h"

namespace dovrin::session {
namespace {

namespace client = proto::control::client;
namespace server = proto::control::server;
using proto::control::Stream;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "client::session";
// How long capture stays open after the last pass that needed it, so that leaving one channel and
// soon joining another finds the microphone still open.
constexpr auto kMicKept = 10s;
// For this long after echo processing resumes the microphone is held silent, provided a remote
// voice was mixed within `kHeardWithin`.
constexpr auto kEchoHold = 200ms;
constexpr auto kHeardWithin = 1s;
// The backlog of monitor samples at which `mix_and_play` starts discarding: three frames.
constexpr std::size_t kMonitorLag = 3 * kFrame;
// How long server messages may wait for room in the event queue before the core counts as stuck.
constexpr auto kCoreStuck = 30s;

std::string channel_text(std::optional<std::uint32_t> channel) {
  return channel ? std::to_string(*channel) : std::string("null");
}

// Whether the kind is forwarded with the "control event" record: these kinds, and a share of someone else.
bool logged_kind(const proto::control::ServerMsg& msg, std::uint32_t own_id) {
  // The own share is left out here because its handler writes a record of its own, with the frame
  // rate.
  if (const auto* share = std::get_if<server::ShareStarted>(&msg)) return share->user_id != own_id;
  return std::holds_alternative<server::Welcome>(msg) || std::holds_alternative<server::Pong>(msg) ||
         std::holds_alternative<server::AvatarChanged>(msg) || std::holds_alternative<server::ShareRejected>(msg) ||
         std::holds_alternative<server::ChannelsChanged>(msg) || std::holds_alternative<server::CameraStarted>(msg) ||
         std::holds_alternative<server::CameraStopped>(msg) || std::holds_alternative<server::CameraPaused>(msg) ||
         std::holds_alternative<server::CameraResumed>(msg) || std::holds_alternative<server::People>(msg) ||
         std::holds_alternative<server::ServerRenamed>(msg) || std::holds_alternative<server::AvatarPhotoChanged>(msg);
}

}  // namespace

// Collects the users whose packets the loop accepts for `channel`. Without a channel the set is
// empty, so users who are in no channel are not matched with each other. The own id is added even
// when the map places the own user elsewhere, as it can while a move is still being settled.
std::set<std::uint32_t> members_of(const std::map<std::uint32_t, std::optional<std::uint32_t>>& user_channels,
                                   std::optional<std::uint32_t> channel, std::uint32_t own_id) {
  std::set<std::uint32_t> members;
  if (!channel) return members;
  for (const auto& [user, in] : user_channels) {
    if (in == channel) members.insert(user);
  }
  members.insert(own_id);
  return members;
}

// Starts from the welcome's roster and the initial choices. Target and confirmed channel begin
// equal, so a session opened in a channel can transmit from its first pass without waiting for a
// move message. A threshold that is not finite is passed over, and the statistics window starts at
// `now`, which puts the first report a second later.
Loop::Loop(LoopParts& parts, std::optional<video::VideoTx> video, rt::Receiver<Packet> packets,
           std::shared_ptr<std::atomic<std::uint64_t>> rx_dropped, rt::Instant now)
    : parts_(parts),
      video_(std::move(video)),
      packets_(std::move(packets)),
      rx_dropped_(std::move(rx_dropped)),
      cues_(audio::CueBank::render()) {
  const auto& w = parts_.welcome;
  s_.target_channel = parts_.initial.channel;
  s_.confirmed_channel = parts_.initial.channel;
  for (const auto& u : w.users) s_.user_channels[u.id] = u.channel_id;
  s_.members = members_of(s_.user_channels, s_.target_channel, own_id());
  s_.cameras = Cameras::create(w.users, w.channels);
  s_.muted = parts_.initial.muted;
  s_.ptt_open = parts_.initial.ptt_open;
  if (parts_.initial.vad_threshold && std::isfinite(*parts_.initial.vad_threshold)) {
    s_.vad_threshold = parts_.initial.vad_threshold;
  }
  window_.restart(now);
}

// ---------------------------------------------------------------------------------------------------
// Helpers

void Loop::send(const proto::control::ClientMsg& msg, std::string_view what) {
  // A failed send is logged and nothing more: the callers go on with their state change as if the
  // message had gone out. A broken connection shows up in `server_messages`, once the incoming
  // queue is closed.
  if (auto sent = net::control::send(*parts_.control->writer(), msg); !sent) {
    log::warn(kTarget, fmt::format("{}: {}", what, sent.error().message()));
  }
}

void Loop::send_chat(std::expected<void, net::NetError> result) {
  if (!result) log::warn(kTarget, fmt::format("chat: {}", result.error().message()));
}

void Loop::to_video(video::VideoMsg msg) {
  // The command is dropped when the queue takes no more, and the caller is not told. State such as
  // `watching` or `sharing` changes regardless.
  if (!video_ || !video_->cmd(std::move(msg))) log::warn(kTarget, "video command queue full, command dropped");
}

void Loop::encoder_rebuild() { (void)parts_.encoder->command(audio::encode::Cmd::rebuild()); }

void Loop::drop_remotes_outside_members() {
  // Dropping a remote also drops its decoder, jitter buffer and detector. The user's volume lives
  // on in `user_gains` and is applied again when a new remote is made.
  std::erase_if(s_.remotes, [&](const auto& entry) { return !s_.members.contains(entry.first); });
}

void Loop::reset_detectors() {
  s_.own.reset();
  for (auto& [user, remote] : s_.remotes) remote->detector.reset();
}

// Must run before the caller clears `watching` and `sharing`, since it reads them to decide
// whether the video thread has anything to stop. `Join` and `Leave` both keep to that order.
void Loop::leave_video() {
  if (s_.watching || s_.sharing) {
    to_video(video::VideoMsg::Sharing{std::nullopt});
    to_video(video::VideoMsg::Watch{std::nullopt});
  }
  if (auto msg = s_.cameras.channel_changed(own_id())) to_video(std::move(*msg));
}

// Queues what came from the server. A message that cannot be queued ends the session: the core
// builds its roster from these messages, and a gap would leave it wrong until a reconnect.
bool Loop::emit_from_server(SessionEvent event) {
  if (emitter().emit(std::move(event))) return true;
  log::warn(kTarget,
            "session event queue full, control event lost; ending the session so the front-end reconnects with a "
            "fresh roster");
  return false;
}

// ---------------------------------------------------------------------------------------------------
// One pass

Loop::Next Loop::pass(rt::Instant now) {
  // Commands are drained first, so that a mute, a join or a changed threshold already holds for
  // the frames handled in this pass. A closed command queue counts as a shutdown; after `Shutdown`
  // the commands still queued are not run.
  for (;;) {
    auto cmd = parts_.commands.try_recv();
    if (!cmd) {
      if (cmd.error() == rt::RecvError::Disconnected) return Next::End;
      break;
    }
    if (command(std::move(*cmd), now) == Next::End) return Next::End;
  }
  // Camera changes made by the commands are sent on here; the second call below does the same for
  // those made by server messages.
  cameras_step();
  microphone(now);
  auto& engine = *parts_.engine;
  // Echo processing is paused while muted, except during a microphone test, which needs the
  // processed signal even then.
  engine.set_echo_pause(s_.muted && !s_.mic_test);
  engine.apply_echo_pause();
  // When the engine has rebuilt its streams the encoder is told to rebuild too, before frames from
  // the new stream reach it further down.
  if (engine.maybe_rebuild(now)) encoder_rebuild();
  engine_state();
  // Worked out after the engine steps because it depends on when echo processing resumed. The
  // value is kept in `mode_`, since `mic_to_encoder` runs again between passes and uses it there.
  mode_ = transmit_mode(now);
  mic_to_encoder();
  own_speaking();
  // Comes before the packets, so that someone who has just joined or moved in is a member by the
  // time their first voice packet is looked at.
  if (server_messages(now) == Next::End) return Next::End;
  cameras_step();
  packets(now);
  remotes(now);
  mix_and_play(now);
  if (now - window_.since >= 1s) statistics(now);
  return Next::Go;
}

void Loop::cameras_step() {
  if (auto list = s_.cameras.update(s_.members, s_.target_channel, own_id())) {
    to_video(video::VideoMsg::Cameras{std::move(*list)});
  }
  if (auto restart = s_.cameras.take_restart(); !restart.empty()) {
    to_video(video::VideoMsg::RestartCameras{std::move(restart)});
  }
}

// Keeps capture open while a channel is set or a microphone test runs, and for `kMicKept`
// afterwards. If it was last needed at 5 s, it is still wanted at 14.9 s and given up at 15 s. A
// session that has not needed the microphone yet does not open it.
void Loop::microphone(rt::Instant now) {
  const bool needed = s_.target_channel || s_.confirmed_channel || s_.mic_test;
  bool wanted = true;
  if (needed) {
    s_.capture_needed_at = now;
  } else {
    wanted = s_.capture_needed_at && now - *s_.capture_needed_at < kMicKept;
  }
  // The encoder rebuild is tied to a change that leaves capture wanted; closing the microphone
  // asks for none.
  if (parts_.engine->set_capture(wanted) && wanted) encoder_rebuild();
}

void Loop::engine_state() {
  const auto state = static_cast<std::uint8_t>(parts_.engine->stream_state());
  if (first_pass_ || s_.reported_audio_state != state) {
    // The state is remembered once its event is in the queue. If the queue was full, a state that
    // differs from the remembered one is tried again on the next pass.
    if (emitter().emit(SessionEvent::AudioState{state})) s_.reported_audio_state = state;
  }
  first_pass_ = false;
  // Without an open microphone no frames arrive to bring the meters down, so they are set to the
  // floor here; otherwise the last level and the transmitting flag would stay on display.
  if (parts_.engine->stream_state() != audio::StreamState::MicOpen) {
    s_.mic_meter = audio::LevelMeter{};
    auto& levels = *parts_.input_levels;
    levels.pre_db.store(audio::level::kFloorDb, std::memory_order_relaxed);
    levels.post_db.store(audio::level::kFloorDb, std::memory_order_relaxed);
    levels.post_frame_db.store(audio::level::kFloorDb, std::memory_order_relaxed);
    levels.transmitting.store(false, std::memory_order_relaxed);
  }
}

// Decides what happens to captured frames. The test follows the confirmed channel, not the target:
// a first join stays silent until the server reports the move, while a switch goes on transmitting
// to the old channel meanwhile.
FrameMode Loop::transmit_mode(rt::Instant now) const {
  if (s_.mic_test && !s_.confirmed_channel) return FrameMode::Monitor;
  const auto resumed = parts_.engine->echo_resumed_at();
  // Example: echo processing resumed 150 ms ago and a remote voice was mixed 400 ms ago, so the
  // frame is held silent. Had the last voice been 1.2 s ago, there would be no recent sound to
  // echo and the frame would go out.
  const bool echo_hold =
      resumed && now - *resumed < kEchoHold && s_.last_remote_audio && now - *s_.last_remote_audio < kHeardWithin;
  if (!s_.confirmed_channel || s_.muted || !s_.ptt_open || echo_hold) return FrameMode::Silent;
  return s_.vad_threshold ? FrameMode::Gated : FrameMode::Send;
}

void Loop::mic_to_encoder() {
  // Every frame reaches the encoder in the order captured. What a stall held back goes silent (its
  // numbers used up, so the far end sees a gap rather than late frames), and so does a silent frame
  // for each frame of samples the ring lost or the device never delivered, which keeps the numbers on
  // the microphone's clock.
  const auto backlog = parts_.engine->capture_backlog();
  // The oldest frames are read first. The loop also stops when the ring runs empty before the
  // stale count is reached.
  for (std::size_t i = 0; i < backlog.stale && parts_.engine->capture_frame(capture_); ++i) {
    frame_to_encoder(FrameMode::Silent);
  }
  const std::uint64_t silent = backlog.lost + backlog.missing;
  // Cleared because `capture_` still holds the last frame read, and `frame_to_encoder` measures
  // its level: without this the meter would show old speech during a gap.
  if (silent != 0) std::fill(capture_.begin(), capture_.end(), 0.0f);
  for (std::uint64_t i = 0; i < silent; ++i) frame_to_encoder(FrameMode::Silent);
  while (parts_.engine->capture_frame(capture_)) frame_to_encoder(mode_);
}

// The path of a captured frame: the raw meter, the encoder, then the own speaking detector. Silent
// frames take it too, because the encoder counts them and the meter has to fall.
void Loop::frame_to_encoder(FrameMode mode) {
  const float level = audio::level::frame_db(capture_);
  parts_.input_levels->pre_db.store(s_.mic_meter.step(level), std::memory_order_relaxed);
  parts_.encoder->push_frame(std::span<const float, kFrame>(capture_), mode, s_.vad_threshold.value_or(0.0f));
  // Outside `Send` the detector is fed the floor, so it falls back to not speaking when the user
  // mutes or releases push-to-talk, however loud the microphone is.
  s_.own.step(mode == FrameMode::Send ? level : audio::level::kFloorDb);
}

// With voice activity on, the encoder's gate makes the decision and its flag is read; otherwise
// the loop's own detector does. `reported` changes once the event is queued, so a decision that
// found no room is offered again on the next pass while it still differs.
void Loop::own_speaking() {
  const bool speaking =
      mode_ == FrameMode::Gated ? parts_.input_levels->transmitting.load(std::memory_order_relaxed) : s_.own.speaking;
  if (speaking != s_.own.reported &&
      emitter().emit_below(Emitter::kLoopLimit, SessionEvent::Speaking{own_id(), speaking})) {
    s_.own.reported = speaking;
  }
}

// ---------------------------------------------------------------------------------------------------
// Commands

Loop::Next Loop::command(SessionCmd cmd, rt::Instant /*now*/) {
  // Taken out before the visit because it ends the loop instead of changing state.
  if (std::holds_alternative<SessionCmd::Shutdown>(cmd.value)) return Next::End;
  std::visit([&](auto& c) { on(c); }, cmd.value);
  return Next::Go;
}

template <PassedOnCommand C>
void Loop::on(const C& c) {
  send(passed_on_message(c), PassedOn<C>::what);
}

// Switches at once, ahead of the server's answer: the target, the member set and the remotes
// already belong to the new channel, while `confirmed_channel` stays as it was. That old value is
// what `refused_join` returns to. The counter lets `own_move` tell answers to earlier joins from
// the answer to the latest one.
void Loop::on(const SessionCmd::Join& c) {
  send(client::JoinChannel{c.channel_id}, fmt::format("join {}", c.channel_id));
  leave_video();
  s_.target_channel = c.channel_id;
  s_.user_channels[own_id()] = c.channel_id;
  s_.members = members_of(s_.user_channels, s_.target_channel, own_id());
  ++s_.joins_in_flight;
  drop_remotes_outside_members();
  reset_detectors();
  s_.watching.reset();
  s_.sharing = false;
}

// Unlike a join this also clears the confirmed channel, so transmission stops in this very pass.
// Setting the join counter to zero keeps a later server error from being read as a refused join.
void Loop::on(const SessionCmd::Leave&) {
  send(client::LeaveChannel{}, "leave");
  leave_video();
  s_.user_channels[own_id()] = std::nullopt;
  s_.members.clear();
  s_.remotes.clear();
  s_.target_channel.reset();
  s_.confirmed_channel.reset();
  s_.joins_in_flight = 0;
  s_.watching.reset();
  s_.sharing = false;
  s_.own.reset();
}

void Loop::on(const SessionCmd::SetMuted& c) {
  s_.muted = c.muted;
  log::info(kTarget, "mute", {{"muted", c.muted}});
}

void Loop::on(const SessionCmd::SetDeafened& c) {
  s_.deafened = c.deafened;
  log::info(kTarget, "deafen", {{"deafened", c.deafened}});
}

void Loop::on(const SessionCmd::PlayCue& c) { s_.cue.start(c.cue, c.gain); }

void Loop::on(const SessionCmd::SetPtt& c) { s_.ptt_open = c.open; }

void Loop::on(const SessionCmd::SetNs& c) {
  log::info(kTarget, "noise suppression change requested", {{"mode", c.mode.text()}});
  // This merely queues the request. The mode shown in the statistics comes from the encoder
  // itself, so it changes when the encoder reports the new mode.
  if (!parts_.encoder->command(audio::encode::Cmd::set_mode(c.mode))) {
    log::warn(kTarget, "encode thread command queue full, ns change dropped");
  }
}

void Loop::on(const SessionCmd::SetMicTest& c) {
  if (c.on != s_.mic_test) log::info(kTarget, "mic test", {{"on", c.on}});
  s_.mic_test = c.on;
  // Hearing oneself is tied to the test: `hear` without `on` counts as off, so ending the test
  // also ends the playback.
  s_.mic_test_hear = c.on && c.hear;
}

void Loop::on(const SessionCmd::SetDevices& c) {
  if (parts_.engine->set_choice(c.choice)) encoder_rebuild();
}

void Loop::on(const SessionCmd::SetVoiceActivity& c) {
  std::optional<float> value;
  // A threshold that is not finite is treated like none, which turns voice activity off and makes
  // `transmit_mode` choose `Send` over `Gated`.
  if (c.threshold_db && std::isfinite(*c.threshold_db)) value = c.threshold_db;
  if (value != s_.vad_threshold) {
    log::info(kTarget, "voice activity", {{"threshold_db", value ? fmt::format("{}", *value) : "none"}});
  }
  s_.vad_threshold = value;
}

void Loop::on(const SessionCmd::SetUserVolume& c) {
  const float gain = audio::gain::clamp_gain(c.gain);
  if (s_.user_channels.contains(c.user_id)) {
    // Normal volume is stored as a missing entry, which is also what `packets` assumes when it
    // finds none for a new speaker.
    if (gain == 1.0f) {
      s_.user_gains.erase(c.user_id);
    } else {
      s_.user_gains[c.user_id] = gain;
    }
  } else {
    log::warn(kTarget, "volume for an unknown user ignored", {{"user_id", c.user_id}});
  }
  // A remote that already exists gets the new target gain directly; `mix::apply_gain` works from
  // its current gain `gain_now` towards it.
  if (auto it = s_.remotes.find(c.user_id); it != s_.remotes.end()) it->second->gain = gain;
}

// A local mute leaves the remote in place: packets are still decoded and speaking is still
// detected and reported, but the frame is left out of the mix. Unmuting therefore takes effect at
// the next mixed frame.
void Loop::on(const SessionCmd::SetUserMuted& c) {
  if (!s_.user_channels.contains(c.user_id)) {
    log::warn(kTarget, "mute for an unknown user ignored", {{"user_id", c.user_id}});
  } else if (c.muted) {
    log::info(kTarget, "user muted locally", {{"user_id", c.user_id}});
    s_.locally_muted.insert(c.user_id);
  } else {
    log::info(kTarget, "user unmuted locally", {{"user_id", c.user_id}});
    s_.locally_muted.erase(c.user_id);
  }
}

void Loop::on(const SessionCmd::SendChat& c) { send_chat(parts_.control->chat_with_files(c.text, {})); }

void Loop::on(const SessionCmd::SendChatWithFiles& c) { send_chat(parts_.control->chat_with_files(c.text, c.files)); }

void Loop::on(const SessionCmd::SendTextChat& c) {
  send_chat(parts_.control->chat_in(c.channel_id, c.text, c.files, c.reply_to));
}

void Loop::on(const SessionCmd::LoadOlderChat& c) {
  send(client::ChatHistoryRequest{c.channel_id, c.before_id, 50}, "chat history");
}

void Loop::on(const SessionCmd::StopShare&) {
  send(client::StopShare{}, "stop share");
  to_video(video::VideoMsg::Sharing{std::nullopt});
  // Cleared without waiting for the server, so the `ShareStopped` that answers this does not send
  // the video thread a second stop.
  s_.sharing = false;
}

void Loop::on(const SessionCmd::Watch& c) {
  send(client::Watch{c.user_id}, "watch");
  to_video(video::VideoMsg::Watch{c.user_id});
  // Set before the server has agreed; `WatchRejected` takes it back.
  s_.watching = c.user_id;
}

void Loop::on(const SessionCmd::RequestKeyframe&) {
  if (s_.watching) send(client::KeyframeRequest{*s_.watching, Stream::Screen}, "keyframe request");
}

void Loop::on(const SessionCmd::Unwatch&) {
  send(client::Unwatch{}, "unwatch");
  to_video(video::VideoMsg::Watch{std::nullopt});
  s_.watching.reset();
}

void Loop::on(const SessionCmd::CameraOff&) {
  send(client::CameraOff{}, "camera off");
  s_.cameras.cameras_on.erase(own_id());
  // The video thread is told solely when a camera was in fact running, while the own entry in
  // `cameras_on` is removed either way.
  if (s_.cameras.own_camera) {
    s_.cameras.own_camera.reset();
    to_video(video::VideoMsg::Camera{std::nullopt});
  }
}

void Loop::on(const SessionCmd::HideCamera& c) {
  send(client::HideCamera{c.user_id}, "hide camera");
  s_.cameras.hidden.insert(c.user_id);
}

void Loop::on(const SessionCmd::ShowCamera& c) {
  send(client::ShowCamera{c.user_id}, "show camera");
  s_.cameras.hidden.erase(c.user_id);
  // Marks the camera for a fresh start. The `cameras_step` that follows the commands in this pass
  // collects the mark and tells the video thread.
  s_.cameras.restart.insert(c.user_id);
}

void Loop::on(const SessionCmd::RequestCameraKeyframe& c) {
  // Asks solely for a camera that is being received; a request for a hidden or stopped one is
  // ignored.
  if (std::ranges::find(s_.cameras.receiving, c.user_id) != s_.cameras.receiving.end()) {
    send(client::KeyframeRequest{c.user_id, Stream::Camera}, "camera keyframe request");
  }
}

// ---------------------------------------------------------------------------------------------------
// Server messages

Loop::Next Loop::server_messages(rt::Instant now) {
  auto& incoming = parts_.control->incoming();
  for (;;) {
    // Room is checked before a message is taken. While the core is behind, messages wait in order
    // in the connection's own queue instead of being taken and then lost.
    if (emitter().queued() >= Emitter::kServerLimit) return held_back(now);
    held_since_.reset();
    auto msg = incoming.try_recv();
    if (!msg) {
      // An empty queue ends the step; the other error means that the reader is gone and that what
      // it had delivered before has been handled.
      if (msg.error() == rt::RecvError::Empty) return Next::Go;
      // The reader has ended: this side may have ended the link itself, and then says why.
      const auto cause = parts_.control->end_cause();
      std::string reason = "control connection closed by the server";
      if (cause) {
        reason = cause->message();
        log::warn(kTarget, "control connection ended by this side", {{"error", reason}});
      } else {
        log::warn(kTarget, reason);
      }
      // The result is not looked at, since the session ends here whether or not the reason could
      // be queued.
      emitter().emit(SessionEvent::Ended{std::move(reason)});
      return Next::End;
    }
    if (server_message(std::move(*msg)) == Next::End) return Next::End;
  }
}

Loop::Next Loop::held_back(rt::Instant now) {
  const auto& incoming = parts_.control->incoming();
  // A full event queue alone does not count against the core. The clock starts when a server
  // message is waiting, or when the connection has closed and that news cannot be passed on.
  if (incoming.len() == 0 && !incoming.senders_gone()) return Next::Go;
  if (!held_since_) held_since_ = now;
  // Example: held since 5 s, the session ends at 35 s. As soon as a pass finds room,
  // `server_messages` clears the start time and the count begins anew.
  if (now - *held_since_ < kCoreStuck) return Next::Go;
  log::warn(kTarget,
            "session event queue full for 30 s, the front-end takes no events; ending the session so that it "
            "reconnects with a fresh roster");
  return Next::End;
}

Loop::Next Loop::server_message(proto::control::ServerMsg msg) {
  // The camera state and the log read the message first because the handlers below may move its
  // contents out.
  if (auto v = s_.cameras.on_server(msg, own_id())) to_video(std::move(*v));
  if (logged_kind(msg, own_id())) log::info(kTarget, "control event", {{"other", proto::control::render(msg)}});
  Onward onward = std::visit([&](auto& m) { return on(m); }, msg);
  if (onward.nothing) return Next::Go;
  // A handler answers in one of three ways: nothing for the core, an event of its own, or the
  // message as it came. The last can move `msg`, since handlers that take its contents return an
  // event instead.
  if (onward.event) return emit_from_server(std::move(*onward.event)) ? Next::Go : Next::End;
  return emit_from_server(SessionEvent::Control{std::move(msg)}) ? Next::Go : Next::End;
}

Loop::Onward Loop::on(server::UserJoined& m) {
  log::info(kTarget, "user joined", {{"user_id", m.user.id}, {"name", m.user.name}});
  s_.user_channels[m.user.id] = m.user.channel_id;
  // The check for a target matters: without it a user in no channel would equal a missing target
  // and become a member.
  if (s_.target_channel && m.user.channel_id == s_.target_channel) s_.members.insert(m.user.id);
  return Onward::forward();
}

Loop::Onward Loop::on(server::UserLeft& m) {
  log::info(kTarget, "user left", {{"user_id", m.user_id}});
  s_.user_channels.erase(m.user_id);
  s_.members.erase(m.user_id);
  s_.remotes.erase(m.user_id);
  // Volume and local mute go with the user, so the same id joining again starts at normal volume
  // and unmuted. A mere move between channels keeps both.
  s_.user_gains.erase(m.user_id);
  s_.locally_muted.erase(m.user_id);
  return Onward::forward();
}

Loop::Onward Loop::on(server::UserMoved& m) {
  log::info(kTarget, "user moved", {{"user_id", m.user_id}, {"channel_id", channel_text(m.channel_id)}});
  s_.user_channels[m.user_id] = m.channel_id;
  if (m.user_id == own_id()) {
    // The own user takes a separate path because the report may answer an earlier join and must
    // not undo a newer one.
    own_move(m.channel_id);
  } else if (s_.target_channel && m.channel_id == s_.target_channel) {
    s_.members.insert(m.user_id);
  } else {
    s_.members.erase(m.user_id);
    s_.remotes.erase(m.user_id);
  }
  return Onward::forward();
}

Loop::Onward Loop::on(server::Error& m) {
  log::warn(kTarget, fmt::format("server error: {}", m.message));
  // A server error that arrives while a join is unanswered is taken as its refusal. The error
  // itself is still forwarded, after the `JoinRefused` event.
  if (s_.joins_in_flight > 0) refused_join(m.message);
  return Onward::forward();
}

Loop::Onward Loop::on(server::Chat& m) { return Onward::as(SessionEvent::Chat{std::move(m)}); }

Loop::Onward Loop::on(server::ChatRejected& m) {
  log::warn(kTarget, fmt::format("chat refused: {}", m.message),
            {{"history", m.history}, {"edit", m.edit}, {"react", m.react}, {"pin", m.pin}});
  return Onward::as(SessionEvent::ChatRejected{std::move(m)});
}

Loop::Onward Loop::on(server::ChatHistory& m) { return Onward::as(SessionEvent::History{std::move(m)}); }

Loop::Onward Loop::on(server::LinkPreview& m) { return Onward::as(SessionEvent::LinkPreview{std::move(m)}); }

Loop::Onward Loop::on(server::ShareStarted& m) {
  if (m.user_id == own_id()) {
    log::info(kTarget, "our share started", {{"fps", m.fps}});
    // The video thread starts sending when the server confirms the share, because the confirmation
    // carries the frame rate to use.
    to_video(video::VideoMsg::Sharing{m.fps});
    s_.sharing = true;
  }
  return Onward::forward();
}

Loop::Onward Loop::on(server::ShareStopped& m) {
  log::info(kTarget, "share stopped", {{"user_id", m.user_id}});
  if (m.user_id == own_id() && s_.sharing) {
    to_video(video::VideoMsg::Sharing{std::nullopt});
    s_.sharing = false;
  }
  // Nothing is watched when `watching` is empty, and an empty value equals no user id, so this
  // holds just for the share being watched.
  if (s_.watching == m.user_id) {
    to_video(video::VideoMsg::Watch{std::nullopt});
    s_.watching.reset();
  }
  return Onward::forward();
}

Loop::Onward Loop::on(server::WatchRejected& m) {
  log::warn(kTarget, fmt::format("watch refused: {}", m.message));
  to_video(video::VideoMsg::Watch{std::nullopt});
  s_.watching.reset();
  return Onward::forward();
}

Loop::Onward Loop::on(server::KeyframeNeeded& m) {
  return Onward::as(m.stream == Stream::Screen ? SessionEvent(SessionEvent::ScreenKeyframe{})
                                               : SessionEvent(SessionEvent::CameraKeyframe{}));
}

// Stays between the server and the video thread; the core gets no event for it, and none for
// acknowledged frames.
Loop::Onward Loop::on(server::ResendFragments& m) {
  to_video(video::VideoMsg::Resend{m.stream, m.frame, std::move(m.frags)});
  return Onward::none();
}

Loop::Onward Loop::on(server::CameraRejected& m) {
  log::warn(kTarget, fmt::format("camera refused: {}", m.message));
  return Onward::forward();
}

Loop::Onward Loop::on(server::FramesAcked& m) {
  to_video(video::VideoMsg::Acked{m.stream, m.frame});
  return Onward::none();
}

Loop::Onward Loop::on(server::LtrRefreshNeeded& m) {
  if (m.stream == Stream::Screen) return Onward::as(SessionEvent::ScreenKeyframe{});
  // For the camera a refresh through `ltr` is tried first. If that is not there or declines, the
  // core is asked for a key frame, as it is straight away for the screen.
  if (parts_.ltr && parts_.ltr->request_refresh()) return Onward::none();
  return Onward::as(SessionEvent::CameraKeyframe{});
}

// Settles the server's report of the own channel against the joins still unanswered. Example:
// joins to 4 and then 5 leave the target at 5 and the counter at 2. The report of 4 lowers it to 1
// and changes nothing else but the confirmed channel; the report of 5 matches the target and ends
// the wait.
void Loop::own_move(std::optional<std::uint32_t> reported) {
  s_.confirmed_channel = reported;
  if (s_.joins_in_flight >= 2) {
    --s_.joins_in_flight;
    return;
  }
  if (s_.target_channel == reported) {
    s_.joins_in_flight = 0;
    return;
  }
  // Reached when the server put the user somewhere other than the target, for instance after a
  // move nobody asked for here. The server's word wins, so members, remotes and target are rebuilt
  // around the reported channel.
  s_.cameras.hidden.clear();
  s_.members = members_of(s_.user_channels, reported, own_id());
  drop_remotes_outside_members();
  s_.joins_in_flight = 0;
  s_.target_channel = reported;
}

// Undoes what `Join` did ahead of time. Example: confirmed in 3, a join to 4 set the target to 4;
// the refusal sets target, own entry and members back to 3. If no channel was confirmed, the user
// ends up in none and the member set is empty.
void Loop::refused_join(const std::string& message) {
  const auto back = s_.confirmed_channel;
  log::warn(kTarget, "join refused, back to the confirmed channel", {{"prev", channel_text(back)}});
  s_.target_channel = back;
  s_.user_channels[own_id()] = back;
  s_.members = members_of(s_.user_channels, back, own_id());
  drop_remotes_outside_members();
  reset_detectors();
  emitter().emit(SessionEvent::JoinRefused{back, message});
  s_.joins_in_flight = 0;
}

// ---------------------------------------------------------------------------------------------------
// Packets, remotes, mixing and playback

void Loop::packets(rt::Instant now) {
  for (;;) {
    auto packet = packets_.try_recv();
    if (!packet) return;
    // Packets still on their way from the old channel, or from users unknown here, are counted and
    // dropped before a decoder is made for them.
    if (!s_.members.contains(packet->from)) {
      ++window_.not_member;
      continue;
    }
    auto it = s_.remotes.find(packet->from);
    if (it == s_.remotes.end()) {
      log::info(kTarget, "new speaker", {{"user_id", packet->from}});
      auto speaker = audio::Speaker::create(*parts_.clock);
      if (!speaker) {
        log::warn(kTarget, fmt::format("opus decoder: {}", speaker.error().message()));
        // No remote is stored, so the sender's next packet tries to create the decoder again.
        continue;
      }
      float gain = 1.0f;
      if (auto g = s_.user_gains.find(packet->from); g != s_.user_gains.end())
        gain = audio::gain::clamp_gain(g->second);
      it = s_.remotes.emplace(packet->from, std::make_unique<Remote>(std::move(*speaker), gain)).first;
    }
    it->second->speaker.push(packet->seq, packet->arrival, std::span(packet->payload.data(), packet->len));
    // Measures how long the packet lay between its arrival and this pass, apart from the delay the
    // jitter buffer adds.
    it->second->wait.add(std::chrono::duration<double, std::milli>(now - packet->arrival).count());
  }
}

// Decodes one frame per remote for this pass. It has to run before `mix_and_play`, which reads
// `frame` and `has_audio`, and it steps the detector for remotes without audio too, or they would
// stay marked as speaking.
void Loop::remotes(rt::Instant now) {
  std::size_t slot = 0;
  auto& levels = *parts_.speaker_levels;
  for (auto& [user, r] : s_.remotes) {
    r->depth_sum += r->speaker.jitter().buffered();
    ++r->depth_passes;
    r->has_audio = r->speaker.next_frame(now, r->frame);
    // The own user is a member as well; its speaking state and level come from the microphone
    // side, so it takes no slot and no detector step here.
    if (user != own_id()) {
      const float level = r->has_audio ? audio::level::frame_db(r->frame) : audio::level::kFloorDb;
      // Users beyond the last slot have no level on display, but their speaking is still detected
      // and reported.
      if (slot < audio::SpeakerLevels::kSlots) levels.set(slot, user, level);
      ++slot;
      r->detector.step(level);
      if (r->detector.unreported() &&
          emitter().emit_below(Emitter::kLoopLimit, SessionEvent::Speaking{user, r->detector.speaking})) {
        r->detector.reported = r->detector.speaking;
      }
    }
    if (r->has_audio && !s_.locally_muted.contains(user)) mix::apply_gain(r->frame, r->gain_now, r->gain);
  }
  // Slots left over are cleared, so that users who have gone do not keep their last level.
  for (; slot < audio::SpeakerLevels::kSlots; ++slot) levels.clear(slot);
}

void Loop::mix_and_play(rt::Instant now) {
  mix_.fill(0.0f);
  bool any = false;
  for (auto& [user, r] : s_.remotes) {
    if (!r->has_audio || s_.locally_muted.contains(user)) continue;
    mix::add(mix_, r->frame);
    any = true;
  }
  if (any) {
    ++window_.played;
    // Noted before deafening is applied. `transmit_mode` thus treats a voice that was mixed but
    // silenced as recent remote audio.
    s_.last_remote_audio = now;
  }
  mix::clamp(mix_);
  // Deafening silences the remote voices alone: the cue is added after it and remains audible.
  if (s_.deafened) mix_.fill(0.0f);
  if (s_.cue.cue) mix::add_cue(mix_, s_.cue, cues_[*s_.cue.cue]);

  auto& encoder = *parts_.encoder;
  while (encoder.monitor_len() >= kMonitorLag) encoder.pop_monitor(monitor_);
  // The frame is taken from the queue whether or not it is heard, which keeps old speech from
  // piling up. Example for the loop above: with four frames waiting it discards two, one is played
  // here, and one is left.
  if (encoder.pop_monitor(monitor_) && s_.mic_test_hear && !s_.deafened) {
    for (std::size_t i = 0; i < kFrame; ++i) mix_[i] = std::clamp(mix_[i] + monitor_[i], -1.0f, 1.0f);
  }

  auto& engine = *parts_.engine;
  if (const auto* io = engine.io()) {
    std::optional<double> mic;
    std::optional<double> spk;
    if (engine.stream_state() == audio::StreamState::MicOpen && io->input_rate > 0) {
      // Samples waiting become milliseconds at the device's own rate: 480 at 48000 per second are
      // 10 ms.
      mic = static_cast<double>(io->capture.occupied_len()) * 1000.0 / io->input_rate;
      const std::int64_t taken = io->stats->input_taken_ns.load(std::memory_order_relaxed);
      // Zero means that no capture time has been noted yet, and counting it would give a huge age.
      if (taken != 0) {
        window_.mic_age_ms += static_cast<double>(io->stats->now_ns() - taken) / 1e6;
        ++window_.mic_age_passes;
      }
    }
    if (io->output_rate > 0) spk = static_cast<double>(io->playback.occupied_len()) * 1000.0 / io->output_rate;
    window_.add_queues(mic, spk);
    const std::int64_t took = io->stats->output_last_ns.load(std::memory_order_relaxed);
    const std::uint64_t block = io->stats->output_last_frames.load(std::memory_order_relaxed);
    if (took != 0 && block != 0 && io->output_rate > 0) {
      window_.pull.period_ms = static_cast<double>(block) * 1000.0 / io->output_rate;
      // Entered as a negative time: with blocks of 480 at 48000 the period is 10 ms, and a
      // callback 4 ms ago is added as -4.
      window_.pull.add(-static_cast<double>(io->stats->now_ns() - took) / 1e6);
    }
  }
  // Played even when the mix is silent, so the device's queue goes on being filled at the pace of
  // the passes.
  if (!engine.play_frame(mix_)) ++window_.spk_dropped;
  ++window_.passes;
}

// Turns the window's sums into two log records and one `Stats` event, then restarts the window.
// The order counts: `audio_figures` fills the queue means that the delay record copies, and the
// restart comes last because everything before it reads the window.
void Loop::statistics(rt::Instant now) {
  auto& engine = *parts_.engine;
  const auto* io = engine.io();
  const bool both = io && engine.stream_state() == audio::StreamState::MicOpen;
  const auto enc = parts_.encoder->take_stats();
  DelayFigures delay;
  delay.user_id = own_id();
  StatsFigures f;
  f.remotes = remote_figures(delay);
  audio_figures(enc, both, f);
  log::info(kTarget, stats_line(f));
  delay.mic_ms = f.mic_queue_ms;
  delay.mic_max_ms = window_.mic_queue_max_ms;
  if (window_.mic_age_passes > 0) delay.mic_age_ms = window_.mic_age_ms / window_.mic_age_passes;
  delay.spk_ms = f.spk_queue_ms;
  delay.spk_min_ms = window_.spk_queue_min_ms;
  delay.pull_ms = window_.pull.mean();
  log_delay(delay);

  Stats stats;
  if (both) stats.input_rate = io->input_rate;
  if (io) stats.output_rate = io->output_rate;
  stats.ns = enc.mode;
  stats.rx_dropped = f.rx_dropped;
  stats.lost_events = emitter().lost();
  stats.mic_level_db = s_.mic_meter.shown_db;
  stats.audio_state = static_cast<std::uint8_t>(engine.stream_state());
  stats.echo_status = static_cast<std::uint8_t>(engine.echo_status());
  // A report that finds no room is let go; the next one follows in about a second.
  emitter().emit_below(Emitter::kLoopLimit, std::move(stats));
  window_.restart(now);
}

std::string Loop::remote_figures(DelayFigures& delay) {
  std::string remotes;
  for (auto& [user, r] : s_.remotes) {
    // The mean buffer depth divides by at least one, since a remote may have been created without
    // a pass having sampled it yet.
    delay.jitter.push_back({user, r->speaker.jitter().target(),
                            static_cast<double>(r->depth_sum) / std::max<std::uint32_t>(r->depth_passes, 1),
                            r->wait.mean()});
    r->wait.clear();
    r->depth_sum = 0;
    r->depth_passes = 0;
    const std::uint64_t fec = r->speaker.fec_frames();
    const std::uint64_t plc = r->speaker.concealed_frames();
    if (!remotes.empty()) remotes += ", ";
    // The totals run for the life of the remote, so the loss since the last report is a
    // difference: 12 recovered and 5 concealed with 10 already reported gives 7.
    remotes += remote_text(user, fec + plc - r->lost_reported, fec, plc, r->speaker.jitter().target());
    r->lost_reported = fec + plc;
  }
  return remotes;
}

void Loop::audio_figures(const audio::EncodeStats& enc, bool both, StatsFigures& f) {
  auto& engine = *parts_.engine;
  const auto* io = engine.io();
  f.input_rate = both ? io->input_rate : 0;
  f.output_rate = io ? io->output_rate : 0;
  f.resample_ms = engine.resample_delay_ms();
  // Compared first because the subtraction is unsigned: 50 frames with 20 not sent give 30, and a
  // larger second figure gives 0 instead of wrapping round.
  f.sent = enc.frames > enc.not_sent ? enc.frames - enc.not_sent : 0;
  f.played = window_.played;
  f.spk_dropped = window_.spk_dropped;
  f.not_member = window_.not_member;
  f.ns = enc.mode ? enc.mode->text() : "starting";
  f.ns_delay_ms = enc.delay_ms;
  f.ns_mean_ms = enc.ns_mean_ms;
  f.ns_max_ms = enc.ns_max_ms;
  f.encode_mean_ms = enc.encode_mean_ms;
  f.gated = enc.not_sent;
  f.encode_dropped = enc.drops;
  const auto peaks = engine.take_peaks_since_check();
  f.peak_in = peaks[0];
  f.peak_out = peaks[1];
  // At least one, so that the divisions below stay defined for a window without passes.
  const double passes = std::max<double>(window_.passes, 1.0);
  f.mic_queue_ms = window_.mic_queue_ms / passes;
  f.spk_queue_ms = window_.spk_queue_ms / passes;
  if (io && io->stats) {
    const auto& st = *io->stats;
    f.callback_in = st.input_last_frames.load(std::memory_order_relaxed);
    f.callback_out = st.output_last_frames.load(std::memory_order_relaxed);
    f.underruns = st.underruns.load(std::memory_order_relaxed);
    f.overflow = st.input_dropped.load(std::memory_order_relaxed);
    f.xruns = st.xruns.load(std::memory_order_relaxed);
  }
  // Totals restart with each open; an increase is never negative.
  auto added = [](std::uint64_t total, std::uint64_t& last) {
    // Example: from 100 to 130 adds 30. After a reopen the total may read 4, which is below the
    // last value, so the 4 themselves are the increase.
    const std::uint64_t d = total >= last ? total - last : total;
    last = total;
    return d;
  };
  f.underruns_added = added(f.underruns, window_.last_underruns);
  f.overflow_added = added(f.overflow, window_.last_overflow);
  f.xruns_added = added(f.xruns, window_.last_xruns);
  f.rx_dropped = rx_dropped_->load();
  f.rx_dropped_added = added(f.rx_dropped, window_.last_rx_dropped);
  f.send_errors = enc.send_failures;
  f.rebuilds = engine.rebuilds();
}

// Finishes a cue that was still sounding when the loop ended, such as one started just before the
// shutdown. `mix::add_cue` moves the cue on and has to clear it for this to end; the sleep keeps
// the frames at playing speed. Voices are no longer mixed in.
void Loop::play_out_cue() {
  while (s_.cue.cue) {
    mix_.fill(0.0f);
    mix::add_cue(mix_, s_.cue, cues_[*s_.cue.cue]);
    parts_.engine->play_frame(mix_);
    std::this_thread::sleep_for(20ms);
  }
}

// ---------------------------------------------------------------------------------------------------
// The thread's loop

rt::Instant catch_up(rt::Instant deadline, rt::Instant now) { return now - deadline > kMaxLate ? now : deadline; }

std::chrono::nanoseconds feed_step(std::optional<std::chrono::nanoseconds> due) {
  // Without a known due time a fixed step is used. Otherwise the slack puts the wake-up just after
  // the frame is due, and the limits keep a due time in the past or far ahead from causing a busy
  // loop or a long sleep.
  if (!due) return kFeedStep;
  return std::clamp<std::chrono::nanoseconds>(*due + kFeedSlack, kFeedMin, kFeedMax);
}

namespace {

// Sleeps until `deadline`, and while the loop transmits feeds the encoder whenever the microphone's
// next frame is due. False when the deadline had passed already.
bool wait_for(rt::Instant deadline, Loop& loop, const rt::Clock& clock, audio::AudioEngine& engine) {
  // A silent loop has nothing urgent to send, so it sleeps in one piece and leaves the captured
  // frames to the next pass.
  if (loop.mode() == FrameMode::Silent) {
    const auto at = clock.now();
    if (at >= deadline) return false;
    std::this_thread::sleep_for(deadline - at);
    return true;
  }
  for (;;) {
    const auto at = clock.now();
    if (at >= deadline) return false;
    const auto remaining = deadline - at;
    // The step is worked out anew in each round because feeding changes when the next frame is
    // due. If less than a step remains, the sleep runs to the deadline and the next pass does the
    // feeding.
    if (const auto step = feed_step(engine.capture_due_in()); remaining > step) {
      std::this_thread::sleep_for(step);
      loop.mic_to_encoder();
    } else {
      std::this_thread::sleep_for(remaining);
      return true;
    }
  }
}

}  // namespace

// Owns the session from start to end on the calling thread. `parts` is taken by value and outlives
// the loop, which is built on it. If a thread cannot be started, the reason goes out as `Ended`
// and no pass is run.
void run(LoopParts parts) {
  auto& emitter = *parts.emitter;
  auto [packet_tx, packet_rx] = rt::bounded<Packet>(kPacketQueue);
  auto rx_running = std::make_shared<std::atomic<bool>>(true);
  auto rx_dropped = std::make_shared<std::atomic<std::uint64_t>>(0);

  auto [video_tx, video_thread] = video::worker::video_channels(parts.socket, parts.control->writer());
  if (parts.ltr) video_thread.link = parts.ltr;
  video_thread.clock = parts.clock;
  auto outlet = std::make_shared<SessionOutlet>(parts.frame_sink, emitter.clone());
  auto video = parts.spawn("video", [t = std::move(video_thread), outlet]() mutable { t.run(*outlet); });
  if (!video) {
    emitter.emit(SessionEvent::Ended{fmt::format("spawn video: {}", video.error().message())});
    return;
  }
  auto voice_rx = parts.spawn("voice-rx", [socket = parts.socket, tx = std::move(packet_tx), v = video_tx, rx_running,
                                           rx_dropped, clock = parts.clock]() mutable {
    // Arrival instants are taken here: a receiver kept waiting for a core makes packets look late.
    audio::sched::make_realtime(audio::sched::kLoopPriority);
    receive_loop(*socket, std::move(tx), std::move(v), *rx_running, *rx_dropped, *clock);
  });
  if (!voice_rx) {
    emitter.emit(SessionEvent::Ended{fmt::format("spawn voice-rx: {}", voice_rx.error().message())});
    { auto dropped = std::move(video_tx); }
    // The block above gives up this side's command sender before the join, the same order as at
    // the normal end, so that the video thread is not waited for while its queue is still held
    // open here.
    video->join();
    return;
  }
  parts.video_slot->set(video_tx);

  const rt::Clock& clock = *parts.clock;
  rt::Instant deadline = clock.now();
  Loop loop(parts, std::move(video_tx), std::move(packet_rx), rx_dropped, deadline);
  for (;;) {
    const rt::Instant now = clock.now();
    if (loop.pass(now) == Loop::Next::End) break;
    // The deadline moves by a fixed step from the last deadline, not from the time of waking, so
    // small delays do not add up. A pass begun at 100 ms that takes 3 ms is followed by one at 120
    // ms. `catch_up` gives up the old rhythm when the delay exceeds `kMaxLate`.
    deadline += 20ms;
    if (!wait_for(deadline, loop, clock, *parts.engine)) deadline = catch_up(deadline, clock.now());
  }

  loop.play_out_cue();
  if (const auto* io = parts.engine->io(); io && io->output_rate > 0) {
    const auto queued_ms = io->playback.occupied_len() * 1000 / io->output_rate;
    // Gives the device time to play what is queued, but 60 ms at the longest: 1920 samples at
    // 48000 wait 40 ms, while 9600, worth 200 ms, are cut short.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::size_t>(queued_ms, 60)));
  }
  // The receiver is stopped and joined first because it holds a copy of the video sender. The
  // shared slot and the loop then give up theirs, and after that the video thread can be joined.
  rx_running->store(false);
  voice_rx->join();
  parts.video_slot->set(std::nullopt);
  loop.close_video();
  video->join();
}

}  // namespace dovrin::session
