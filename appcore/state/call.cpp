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
  const std::string_view trimmed = proto::utf8::trim(*key);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

void AppState::ns_changed(Commands& out) const {
  out.emplace_back(Command::SaveSettings{});
  if (connected()) push_session(out, SessionCmd::SetNs{ns_mode()});
}

void AppState::devices_changed(Commands& out) const {
  out.emplace_back(Command::SaveSettings{});
  if (connected()) push_session(out, SessionCmd::SetDevices{device_choice()});
}

void AppState::ptt_up(Commands& out) {
  if (ptt_held && settings.ptt_mode && voice_channel && !muted && !deafened) cue(audio::Cue::PttOff, out);
  ptt_held = false;
}

bool AppState::handle_call(Event::Variant& event, Commands& out) {
  return std::visit(
      [&](auto& e) -> bool {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Event::Join>) {
          const auto it = std::ranges::find(channels, e.channel_id, &proto::control::ChannelInfo::id);
          if (it != channels.end() && it->kind == proto::control::ChannelKind::Text) {
            open_text_channel(e.channel_id, out);
            return true;
          }
          if (text_channel) show_voice_chat();
          if (connected() && voice_channel != e.channel_id) {
            end_video(out);
            voice_channel = e.channel_id;
            last_voice_channel = e.channel_id;
            speaking.clear();
            push_session(out, SessionCmd::Join{e.channel_id});
          }
        } else if constexpr (std::is_same_v<T, Event::Leave>) {
          if (connected() && voice_channel) {
            cue(audio::Cue::Disconnect, out);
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
        } else if constexpr (std::is_same_v<T, Event::PttDown>) {
          if (!ptt_held && settings.ptt_mode && voice_channel && !muted && !deafened) cue(audio::Cue::PttOn, out);
          ptt_held = true;
        } else if constexpr (std::is_same_v<T, Event::PttUp>) {
          ptt_up(out);
        } else if constexpr (std::is_same_v<T, Event::SetPttKey>) {
          auto key = trimmed_key(e.key);
          if (key == settings.ptt_key) return true;
          settings.ptt_key = std::move(key);
          out.emplace_back(Command::SaveSettings{});
          ptt_up(out);
        } else if constexpr (std::is_same_v<T, Event::SetTransmit>) {
          const bool ptt = e.mode == TransmitMode::PushToTalk;
          const bool vad = e.mode == TransmitMode::VoiceActivity;
          const bool cur_ptt = settings.ptt_mode;
          const bool cur_vad = !cur_ptt && settings.voice_activity;
          if (ptt == cur_ptt && vad == cur_vad) return true;
          settings.ptt_mode = ptt;
          settings.voice_activity = vad;
          out.emplace_back(Command::SaveSettings{});
        } else if constexpr (std::is_same_v<T, Event::SetVadThreshold>) {
          settings.vad_threshold_db = clamp_vad_db(e.db);
          if (e.commit) out.emplace_back(Command::SaveSettings{});
        } else if constexpr (std::is_same_v<T, Event::SetSounds>) {
          if (e.on == settings.sounds) return true;
          settings.sounds = e.on;
          out.emplace_back(Command::SaveSettings{});
        } else if constexpr (std::is_same_v<T, Event::SetSoundVolume>) {
          if (std::isfinite(e.volume)) settings.sound_volume = std::clamp(e.volume, 0.0f, 1.0f);
          if (e.commit) {
            out.emplace_back(Command::SaveSettings{});
            cue(audio::Cue::PeerJoin, out);
          }
        } else if constexpr (std::is_same_v<T, Event::SetUserVolume>) {
          const auto u = users.find(e.user_id);
          if (u == users.end()) return true;
          const float g = audio::gain::clamp_gain(e.gain);
          if (g == 1.0f) {
            settings.user_volumes.erase(u->second.name);
          } else {
            settings.user_volumes.insert_or_assign(u->second.name, g);
          }
          if (connected()) push_session(out, SessionCmd::SetUserVolume{e.user_id, g});
          if (e.commit) out.emplace_back(Command::SaveSettings{});
        } else if constexpr (std::is_same_v<T, Event::SetUserMuted>) {
          const auto u = users.find(e.user_id);
          if (u == users.end()) return true;
          if (e.muted) {
            settings.muted_users.insert(u->second.name);
          } else {
            settings.muted_users.erase(u->second.name);
          }
          if (connected()) push_session(out, SessionCmd::SetUserMuted{e.user_id, e.muted});
          out.emplace_back(Command::SaveSettings{});
        } else if constexpr (std::is_same_v<T, Event::SetAvatar>) {
          if (e.avatar == settings.avatar) return true;
          settings.avatar = e.avatar;
          out.emplace_back(Command::SaveSettings{});
          if (me) {
            if (auto u = users.find(*me); u != users.end()) u->second.avatar = e.avatar;
          }
          if (connected()) push_session(out, SessionCmd::SetAvatar{e.avatar});
        } else if constexpr (std::is_same_v<T, Event::SetNs>) {
          if (e.mode == settings.ns) return true;
          settings.ns = e.mode;
          ns_changed(out);
        } else if constexpr (std::is_same_v<T, Event::SetAtten>) {
          if (std::fabs(e.db - settings.atten_db) <= 1.1920929e-7f) return true;
          settings.atten_db = e.db;
          if (settings.ns == NsKind::Strong) {
            ns_changed(out);
          } else {
            out.emplace_back(Command::SaveSettings{});
          }
        } else if constexpr (std::is_same_v<T, Event::SetInputDevice>) {
          if (e.device == settings.input_device) return true;
          settings.input_device = std::move(e.device);
          devices_changed(out);
        } else if constexpr (std::is_same_v<T, Event::SetOutputDevice>) {
          if (e.device == settings.output_device) return true;
          settings.output_device = std::move(e.device);
          devices_changed(out);
        } else if constexpr (std::is_same_v<T, Event::SetEchoCancellation>) {
          if (e.on == settings.echo_cancellation) return true;
          settings.echo_cancellation = e.on;
          devices_changed(out);
        } else if constexpr (std::is_same_v<T, Event::RefreshDevices>) {
          out.emplace_back(Command::ListDevices{});
        } else if constexpr (std::is_same_v<T, Event::DevicesListed>) {
          inputs = std::move(e.inputs);
          outputs = std::move(e.outputs);
        } else {
          return false;
        }
        return true;
      },
      event);
}

}  // namespace dovrin::appcore
