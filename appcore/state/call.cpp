// Call and audio settings: channels, push-to-talk, transmit mode, sounds, per-user playback, avatar,
// noise suppression and devices.

#include <algorithm>
#include <cmath>

#include "appcore/state/app_state.h"
#include "client/audio/dsp/gain.h"
#include "proto/utf8.h"

namespace dovrin::appcore {
namespace {

// The key without surrounding white space; none for none or nothing left.
std::optional<std::string> trimmed_key(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  // A view into `*key`, so the result is built as a new string. " F5 " gives "F5".
  const std::string_view trimmed = proto::utf8::trim(*key);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// Saves in any case but tells the session just when connected, so a change made offline is kept in
// the settings.
void AppState::ns_changed(Commands& out) const {
  out.emplace_back(Command::SaveSettings{});
  if (connected()) push_session(out, SessionCmd::SetNs{ns_mode()});
}

void AppState::devices_changed(Commands& out) const {
  out.emplace_back(Command::SaveSettings{});
  if (connected()) push_session(out, SessionCmd::SetDevices{device_choice()});
}

// The cue plays if the press was really transmitting, that is, held in push-to-talk mode, in a
// channel, neither muted nor deafened. The flag is cleared regardless, so a release while muted
// does not leave the key down.
void AppState::ptt_up(Commands& out) {
  if (ptt_held && settings.ptt_mode && voice_channel && !muted && !deafened) cue(audio::Cue::PttOff, out);
  ptt_held = false;
}

// A text channel is opened instead of joined. Otherwise `voice_channel` is set at once, without
// waiting for the server; `on_user_moved` later sees the same channel and treats the message as a
// confirmation. Joining the current channel again just brings back its chat.
void AppState::on(Event::Join& e, rt::Instant, Commands& out) {
  const auto it = std::ranges::find(channels, e.channel_id, &proto::control::ChannelInfo::id);
  if (it != channels.end() && it->kind == proto::control::ChannelKind::Text) {
    open_text_channel(e.channel_id, out);
    return;
  }
  if (text_channel) show_voice_chat();
  if (connected() && voice_channel != e.channel_id) {
    // A refusal of this join sets the notice again, so it shows even when its text is the last one's.
    error.reset();
    // Video is ended while `voice_channel` still names the old channel.
    end_video(out);
    voice_channel = e.channel_id;
    last_voice_channel = e.channel_id;
    speaking.clear();
    push_session(out, SessionCmd::Join{e.channel_id});
  }
}

// Leaving on purpose also forgets `last_voice_channel`. Being taken out by the server keeps it.
void AppState::on(Event::Leave&, rt::Instant, Commands& out) {
  if (connected() && voice_channel) {
    cue(audio::Cue::Disconnect, out);
    // Tells `on_user_moved` that the disconnect cue has been played.
    cued_channel.reset();
    end_video(out);
    voice_channel.reset();
    last_voice_channel.reset();
    speaking.clear();
    push_session(out, SessionCmd::Leave{});
  } else if (stale && last_voice_channel) {
    last_voice_channel.reset();
    if (me) {
      if (auto u = users.find(*me); u != users.end()) u->second.channel_id.reset();
    }
  }
}

// Repeated key-down events play no further cue, because `ptt_held` is already set. The flag is set
// even while muted or outside a channel, so it follows the key and not the sound.
void AppState::on(Event::PttDown&, rt::Instant, Commands& out) {
  if (!ptt_held && settings.ptt_mode && voice_channel && !muted && !deafened) cue(audio::Cue::PttOn, out);
  ptt_held = true;
}

void AppState::on(Event::PttUp&, rt::Instant, Commands& out) { ptt_up(out); }

void AppState::on(Event::SetPttKey& e, rt::Instant, Commands& out) {
  auto key = trimmed_key(e.key);
  if (key == settings.ptt_key) return;
  settings.ptt_key = std::move(key);
  out.emplace_back(Command::SaveSettings{});
  // Ends a press of the old key, which would otherwise stay held after the change. It runs just
  // when the trimmed key differs.
  ptt_up(out);
}

// Three modes are stored in two flags: push-to-talk, voice activity, or neither.
void AppState::on(Event::SetTransmit& e, rt::Instant, Commands& out) {
  const bool ptt = e.mode == TransmitMode::PushToTalk;
  const bool vad = e.mode == TransmitMode::VoiceActivity;
  const bool cur_ptt = settings.ptt_mode;
  // `voice_activity` counts just when `ptt_mode` is off. If both flags are stored as true, the
  // current mode is push-to-talk, and choosing push-to-talk again changes and saves nothing.
  const bool cur_vad = !cur_ptt && settings.voice_activity;
  if (ptt == cur_ptt && vad == cur_vad) return;
  settings.ptt_mode = ptt;
  settings.voice_activity = vad;
  out.emplace_back(Command::SaveSettings{});
}

void AppState::on(Event::SetVadThreshold& e, rt::Instant, Commands& out) {
  settings.vad_threshold_db = clamp_vad_db(e.db);
  // Values before the commit take effect without being written, so moving a slider does not save
  // at each step.
  if (e.commit) out.emplace_back(Command::SaveSettings{});
}

void AppState::on(Event::SetSounds& e, rt::Instant, Commands& out) {
  if (e.on == settings.sounds) return;
  settings.sounds = e.on;
  out.emplace_back(Command::SaveSettings{});
}

void AppState::on(Event::SetSoundVolume& e, rt::Instant, Commands& out) {
  // NaN and infinity leave the old volume in place; finite values are clamped, so 1.7 becomes 1.0.
  if (std::isfinite(e.volume)) settings.sound_volume = std::clamp(e.volume, 0.0f, 1.0f);
  if (e.commit) {
    out.emplace_back(Command::SaveSettings{});
    // Requested after the new volume is stored, so the cue can serve as a sample of it.
    cue(audio::Cue::PeerJoin, out);
  }
}

// The gain is stored by user name, while the session gets the user id. A user not in the roster
// has no name to store under and is ignored.
void AppState::on(Event::SetUserVolume& e, rt::Instant, Commands& out) {
  const auto u = users.find(e.user_id);
  if (u == users.end()) return;
  const float g = audio::gain::clamp_gain(e.gain);
  // A gain of 1.0 is the default and is stored as a missing entry. The clamp comes first, so the
  // comparison is made on the value that is used.
  if (g == 1.0f) {
    settings.user_volumes.erase(u->second.name);
  } else {
    settings.user_volumes.insert_or_assign(u->second.name, g);
  }
  if (connected()) push_session(out, SessionCmd::SetUserVolume{e.user_id, g});
  if (e.commit) out.emplace_back(Command::SaveSettings{});
}

// Muting is kept apart from the volume, so unmuting brings back the gain set before. There is no
// commit flag here: each call is saved.
void AppState::on(Event::SetUserMuted& e, rt::Instant, Commands& out) {
  const auto u = users.find(e.user_id);
  if (u == users.end()) return;
  if (e.muted) {
    settings.muted_users.insert(u->second.name);
  } else {
    settings.muted_users.erase(u->second.name);
  }
  if (connected()) push_session(out, SessionCmd::SetUserMuted{e.user_id, e.muted});
  out.emplace_back(Command::SaveSettings{});
}

void AppState::on(Event::SetAvatar& e, rt::Instant, Commands& out) {
  if (e.avatar == settings.avatar) return;
  settings.avatar = e.avatar;
  out.emplace_back(Command::SaveSettings{});
  // The roster entry is changed here because `apply_control` skips `AvatarChanged` for the user's
  // own id.
  if (me) {
    if (auto u = users.find(*me); u != users.end()) u->second.avatar = e.avatar;
  }
  if (connected()) push_session(out, SessionCmd::SetAvatar{e.avatar});
}

void AppState::on(Event::SetNs& e, rt::Instant, Commands& out) {
  if (e.mode == settings.ns) return;
  settings.ns = e.mode;
  ns_changed(out);
}

void AppState::on(Event::SetAtten& e, rt::Instant, Commands& out) {
  // Float values closer than this tolerance count as unchanged, so no save or command follows.
  if (std::fabs(e.db - settings.atten_db) <= 1.1920929e-7f) return;
  settings.atten_db = e.db;
  // The attenuation matters to the session just in `Strong` mode. In other modes it is saved and
  // nothing is sent.
  if (settings.ns == NsKind::Strong) {
    ns_changed(out);
  } else {
    out.emplace_back(Command::SaveSettings{});
  }
}

void AppState::on(Event::SetInputDevice& e, rt::Instant, Commands& out) {
  if (e.device == settings.input_device) return;
  settings.input_device = std::move(e.device);
  devices_changed(out);
}

void AppState::on(Event::SetOutputDevice& e, rt::Instant, Commands& out) {
  if (e.device == settings.output_device) return;
  settings.output_device = std::move(e.device);
  devices_changed(out);
}

void AppState::on(Event::SetEchoCancellation& e, rt::Instant, Commands& out) {
  if (e.on == settings.echo_cancellation) return;
  settings.echo_cancellation = e.on;
  devices_changed(out);
}

void AppState::on(Event::RefreshDevices&, rt::Instant, Commands& out) { out.emplace_back(Command::ListDevices{}); }

void AppState::on(Event::DevicesListed& e, rt::Instant, Commands&) {
  inputs = std::move(e.inputs);
  outputs = std::move(e.outputs);
}

}  // namespace dovrin::appcore
