/*
 * Applies one event at a time to the client state and returns the commands that follow from it.
 * handle picks the on overload for the event's kind, and a Session event is unpacked a second time
 * in the same way. After the handler, last_step compares mute, deafen, gate, voice activity and
 * mic test with the sent_ fields and pushes only what differs, so handlers just set the flags.
 * Time passes only through the instants given: a due reconnect waits for a Tick, while a mic test
 * expires on whichever event first reaches its deadline.
 */
#include "appcore/state/app_state.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "appcore/invite.h"
#include "client/audio/dsp/gain.h"
#include "proto/text_rules.h"

namespace dovrin::appcore {

float clamp_vad_db(float db) {
  // std::clamp would let a not-a-number through, because its comparisons are both false. Such a
  // value also differs from itself, so sync_voice would send the threshold again after every
  // event.
  if (std::isnan(db)) return -70.0f;
  return std::clamp(db, -70.0f, -10.0f);
}

// ---- reducer frame ----

Commands AppState::update(Event event, rt::Instant now) {
  Commands out;
  handle(std::move(event), now, out);
  last_step(now, out);
  return out;
}

void AppState::handle(Event&& event, rt::Instant now, Commands& out) {
  std::visit([&](auto& e) { on(e, now, out); }, event.value);
}

void AppState::on(Event::Connect& e, rt::Instant, Commands& out) { on_connect(std::move(e), out); }

void AppState::on(Event::Disconnect&, rt::Instant, Commands& out) { on_disconnect(out); }

void AppState::on(Event::AutoConnect&, rt::Instant, Commands& out) { on_auto_connect(out); }

void AppState::on(Event::Connected& e, rt::Instant now, Commands& out) { on_connected(std::move(e.joined), now, out); }

void AppState::on(Event::OpenInvite& e, rt::Instant, Commands& out) { open_invite(e.url, out); }

void AppState::on(Event::AcceptInvite&, rt::Instant now, Commands& out) { on_accept_invite(now, out); }

void AppState::on(Event::DismissInvite&, rt::Instant, Commands&) { invite.reset(); }

void AppState::on(Event::DismissSettingsNotice&, rt::Instant, Commands&) { settings_kept.reset(); }

void AppState::on(Event::ConnectFailed& e, rt::Instant now, Commands&) { on_connect_failed(std::move(e.message), now); }

void AppState::on(Event::ConnectFailedFatal& e, rt::Instant, Commands&) {
  on_connect_failed_fatal(std::move(e.message));
}

void AppState::on(Event::Tick&, rt::Instant now, Commands& out) { on_tick(now, out); }

void AppState::on(Event::SetMuted& e, rt::Instant, Commands& out) {
  // Unmuting while deafened lifts both, since clearing muted alone would still leave the voice
  // blocked. With muted and deafened both true, SetMuted{false} clears the two and sounds just
  // Undeafen.
  if (!e.muted && deafened) {
    deafened = false;
    muted = false;
    cue(audio::Cue::Undeafen, out);
  } else {
    const bool was = muted;
    muted = e.muted;
    // Muting while deafened is recorded without a cue, as nothing audible changes; the mute then
    // remains after undeafening.
    if (e.muted && !was && !deafened) cue(audio::Cue::Mute, out);
    if (!e.muted && was) cue(audio::Cue::Unmute, out);
  }
}

void AppState::on(Event::ToggleDeafen&, rt::Instant, Commands& out) {
  deafened = !deafened;
  cue(deafened ? audio::Cue::Deafen : audio::Cue::Undeafen, out);
}

void AppState::on(Event::OpenVoiceTest&, rt::Instant, Commands&) { screen = Screen::VoiceTest; }

void AppState::on(Event::CloseVoiceTest&, rt::Instant, Commands&) {
  screen = conn.is<Conn::Idle>() ? Screen::Connect : Screen::Main;
}

void AppState::on(Event::StartMicTest&, rt::Instant now, Commands&) {
  // A running test is not restarted, so a second press does not extend its 30 seconds. The command
  // itself comes from sync_mic_test at the end of the same update.
  if (!mic_test_until && connected() && !voice_channel && screen == Screen::Main) {
    mic_test_until = now + std::chrono::seconds(30);
    mic_test_hear = false;
  }
}

void AppState::on(Event::StopMicTest&, rt::Instant, Commands&) { mic_test_until.reset(); }

void AppState::on(Event::SetMicTestHear& e, rt::Instant, Commands&) {
  if (mic_test_until) mic_test_hear = e.on;
}

void AppState::on_tick(rt::Instant now, Commands& out) {
  typing.prune(now);
  spent_lines.free_slice();
  if (searches.wants_send()) push_search(out, searches.send(connected(), now));
  if (const auto* w = conn.get_if<Conn::Waiting>(); w && now >= w->at) {
    // w points into conn.value, which this assignment replaces. The attempts count is copied into
    // the new state first, and w must not be used afterwards.
    conn.value = Conn::Connecting{.retrying = true, .attempts = w->attempts};
    out.push_back(start_connect(last_voice_channel));
  }
}

void AppState::on(Event::Session& e, rt::Instant now, Commands& out) {
  std::visit([&](auto& s) { on(s, now, out); }, e.event.value);
}

void AppState::on(SessionEvent::Speaking& e, rt::Instant, Commands&) {
  if (e.speaking) {
    speaking.insert(e.user_id);
  } else {
    speaking.erase(e.user_id);
  }
}

void AppState::on(SessionEvent::Stats& e, rt::Instant, Commands&) {
  // Must come before the move below, which hands the contents of e to stats.
  mic = mic_from(e.audio_state);
  stats = std::move(e);
}

void AppState::on(SessionEvent::AudioState& e, rt::Instant, Commands&) { mic = mic_from(e.state); }

void AppState::on(SessionEvent::JoinRefused& e, rt::Instant, Commands&) {
  if (connected()) {
    voice_channel = e.channel;
    // A later reconnect asks for this channel, because on_tick passes last_voice_channel to
    // start_connect.
    last_voice_channel = e.channel;
    speaking.clear();
    error = fmt::format("join refused: {}", e.message);
  }
}

void AppState::on(SessionEvent::Ended& e, rt::Instant now, Commands& out) { on_ended(std::move(e.reason), now, out); }

// Received video frames and video reports change nothing in the state.
void AppState::on(SessionEvent::VideoFrame&, rt::Instant, Commands&) {}
void AppState::on(SessionEvent::VideoReport&, rt::Instant, Commands&) {}

// ---- the common last step ----

bool AppState::gate_open() const { return (!settings.ptt_mode || ptt_held) && screen != Screen::VoiceTest; }

std::optional<float> AppState::voice_activity() const {
  if (settings.ptt_mode || !settings.voice_activity) return std::nullopt;
  return clamp_vad_db(settings.vad_threshold_db);
}

bool AppState::sending() const { return connected() && !muted && !deafened && gate_open(); }

void AppState::last_step(rt::Instant now, Commands& out) {
  sync_voice(out);
  sync_mic_test(now, out);
  // Runs before send_due_marks, so that marks made here are already pending when the due ones are
  // picked.
  read_open_channel(now);
  send_due_marks(now, out);
}

void AppState::sync_voice(Commands& out) {
  if (!connected()) {
    // Makes the first sync after connecting send both SetMuted and SetPtt, whatever was sent
    // before.
    sent_gate.reset();
    return;
  }
  // Deafened counts as muted for the session, while the muted field keeps the user's own choice.
  // With muted false and deafened true, m is true; undeafening brings it back to false.
  const bool m = muted || deafened;
  const bool open = gate_open();
  if (!sent_gate || sent_gate->muted != m) push_session(out, SessionCmd::SetMuted{m});
  if (!sent_gate || sent_gate->open != open) push_session(out, SessionCmd::SetPtt{open});
  sent_gate = Gate{m, open};
  // An empty optional is unequal to a plain value, so an unknown state sends here and for
  // sent_voice_state below.
  if (sent_deafened != deafened) {
    push_session(out, SessionCmd::SetDeafened{deafened});
    sent_deafened = deafened;
  }
  const VoiceState state{m, deafened};
  if (sent_voice_state != state) {
    push_session(out, SessionCmd::SetVoiceState{m, deafened});
    sent_voice_state = state;
  }
  // Our own roster row is written on each connected sync, not just on a change, so a row replaced
  // by a handler gets the flags again.
  if (me) {
    if (auto it = users.find(*me); it != users.end()) {
      it->second.self_muted = m;
      it->second.deafened = deafened;
    }
  }
  const std::optional<float> activity = voice_activity();
  // The outer optional is tested separately: when nothing is known to be sent, even "off" (an
  // empty activity) must go out. Moving from -40 dB to push-to-talk sends an empty threshold once.
  if (!sent_voice_activity || *sent_voice_activity != activity) {
    push_session(out, SessionCmd::SetVoiceActivity{activity});
    sent_voice_activity = activity;
  }
}

void AppState::sync_mic_test(rt::Instant now, Commands& out) {
  if (mic_test_until && now >= *mic_test_until) mic_test_until.reset();
  // Joining a voice channel, leaving the main screen or losing the connection ends the test here,
  // so those handlers need not do it.
  if (mic_test_until && !(connected() && !voice_channel && screen == Screen::Main)) mic_test_until.reset();
  if (mic_test_until) {
    // Covers both the start (nothing sent yet) and a change of the hear flag during the test.
    if (sent_mic_test != mic_test_hear) {
      push_session(out, SessionCmd::SetMicTest{true, mic_test_hear});
      sent_mic_test = mic_test_hear;
    }
    return;
  }
  // A stop is sent only if a start was. The record is cleared even when disconnected, so the next
  // test sends its start again.
  if (connected() && sent_mic_test) push_session(out, SessionCmd::SetMicTest{false, false});
  sent_mic_test.reset();
}

// ---- helpers of the handlers ----

void AppState::cue(audio::Cue which, Commands& out) const {
  if (settings.sounds && connected()) push_session(out, SessionCmd::PlayCue{which, settings.cue_volume()});
}

void AppState::joined_cue(bool joined, std::uint32_t channel, Commands& out) {
  if (!joined || cued_channel == channel) return;
  cue(audio::Cue::Join, out);
  // Remembered even if cue sent nothing because sounds are off.
  cued_channel = channel;
}

audio::NsMode AppState::ns_mode() const {
  switch (settings.ns) {
    case NsKind::Off: return audio::NsMode::off();
    case NsKind::Light: return audio::NsMode::light();
    case NsKind::Strong: break;
  }
  // For example 3 becomes 6 and 250 becomes 100; not-a-number gives 100, as it would pass through
  // std::clamp.
  const float db = std::isnan(settings.atten_db) ? 100.0f : std::clamp(settings.atten_db, 6.0f, 100.0f);
  return audio::NsMode::strong(db);
}

audio::DeviceChoice AppState::device_choice() const {
  return {settings.input_device, settings.output_device, settings.echo_cancellation};
}

void AppState::push_stored_volume(std::uint32_t user_id, Commands& out) const {
  if (me == user_id) return;
  const auto it = users.find(user_id);
  if (it == users.end()) return;
  // Volumes and mutes are stored by user name, so the id must already be in users.
  const std::string& name = it->second.name;
  if (const auto v = settings.user_volumes.find(name); v != settings.user_volumes.end()) {
    const float gain = audio::gain::clamp_gain(v->second);
    // A gain of 1.0 sends nothing, so this call cannot undo a volume sent earlier.
    if (gain != 1.0f) push_session(out, SessionCmd::SetUserVolume{user_id, gain});
  }
  if (settings.muted_users.contains(name)) push_session(out, SessionCmd::SetUserMuted{user_id, true});
}

void AppState::end_video(Commands& out) {
  // off() is asked before the reset, which would lose whether a share was running; the camera
  // below follows the same order.
  if (!share.off()) out.emplace_back(Command::StopShare{});
  share = ShareState{};
  watching.reset();
  if (!camera.off()) out.emplace_back(Command::StopCamera{});
  camera = CameraState{};
  hidden_cameras.clear();
  paused_cameras.clear();
}

}  // namespace dovrin::appcore
