// The server's messages about the roster, media, read states, notification levels and the server's
// name.

#include <algorithm>

#include "appcore/state/app_state.h"
#include "proto/text_rules.h"

namespace dovrin::appcore {
namespace {

using session::SessionCmd;
namespace server = proto::control::server;

}  // namespace

// Each message type has its own `if constexpr` branch, and a type without a branch changes
// nothing. `msg` is visited as an rvalue, so the branches may move strings and lists out of `m`. A
// `return` in a branch leaves just the visitor, and nothing follows the visit.
void AppState::apply_control(proto::control::ServerMsg&& msg, Commands& out) {
  // Gives a pointer into `users`, or null for an id not in the roster, so a change to an unknown
  // user is dropped. The pointer must not be kept across an erase of that user.
  const auto user = [&](std::uint32_t id) -> proto::control::UserInfo* {
    const auto it = users.find(id);
    return it == users.end() ? nullptr : &it->second;
  };
  std::visit(
      [&](auto&& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, server::UserJoined>) {
          // Two empty optionals compare equal, so the first test is needed: without it a user who
          // joins outside any channel would match a `voice_channel` that is not set and play the
          // cue.
          if (m.user.channel_id && m.user.channel_id == voice_channel) cue(audio::Cue::PeerJoin, out);
          // Copied first because `m.user` is moved from in the next statement, and the id is
          // needed again for the stored volume.
          const std::uint32_t id = m.user.id;
          users.insert_or_assign(id, std::move(m.user));
          push_stored_volume(id, out);
        } else if constexpr (std::is_same_v<T, server::UserLeft>) {
          if (const auto it = users.find(m.user_id); it != users.end()) {
            // Read before the erase, which invalidates `it`. The check on `voice_channel` keeps
            // two unset channels from counting as the same one.
            const bool was_here = voice_channel && it->second.channel_id == voice_channel;
            users.erase(it);
            if (was_here) cue(audio::Cue::PeerLeave, out);
          }
          // Done outside the lookup, so leftover marks go even when the user is not in the roster.
          speaking.erase(m.user_id);
          hidden_cameras.erase(m.user_id);
          paused_cameras.erase(m.user_id);
        } else if constexpr (std::is_same_v<T, server::UserMoved>) {
          on_user_moved(m, out);
        } else if constexpr (std::is_same_v<T, server::Error>) {
          error = std::move(m.message);
        } else if constexpr (std::is_same_v<T, server::AvatarChanged>) {
          // `SetAvatar` has already written the user's own avatar to the roster, so an echo of an
          // earlier choice does not replace a newer one here.
          if (me == m.user_id) return;
          if (auto* u = user(m.user_id)) u->avatar = m.avatar;
        } else if constexpr (std::is_same_v<T, server::ShareStarted>) {
          if (auto* u = user(m.user_id)) u->sharing = m.fps;
          // Capture starts once the server has accepted the request, not when the user asks. In
          // another phase the message just updates the roster.
          if (me == m.user_id && share.phase == ShareState::Phase::Asking) {
            share.phase = ShareState::Phase::Starting;
            out.emplace_back(Command::StartShare{share.fps});
          }
        } else if constexpr (std::is_same_v<T, server::ShareStopped>) {
          if (auto* u = user(m.user_id)) u->sharing.reset();
          // A stop that arrives while the phase is `Asking` leaves the share alone: the request is
          // still waiting for its own answer, which is `ShareStarted` or `ShareRejected`.
          if (me == m.user_id && (share.phase == ShareState::Phase::Starting || share.phase == ShareState::Phase::On)) {
            share = ShareState{};
            out.emplace_back(Command::StopShare{});
          }
          if (watching == m.user_id) watching.reset();
        } else if constexpr (std::is_same_v<T, server::ShareRejected>) {
          // A refusal counts just while an answer is awaited; one that comes later must not end a
          // share that is starting or running.
          if (share.phase != ShareState::Phase::Asking) return;
          share = ShareState{};
          share_error = std::move(m.message);
          out.emplace_back(Command::StopShare{});
        } else if constexpr (std::is_same_v<T, server::WatchRejected>) {
          watching.reset();
          watch_error = std::move(m.message);
        } else if constexpr (std::is_same_v<T, server::ChannelsChanged>) {
          on_channels_changed(std::move(m.channels));
        } else if constexpr (std::is_same_v<T, server::CameraStarted>) {
          if (auto* u = user(m.user_id)) u->camera = m.quality;
          if (me != m.user_id) return;
          // The quality comes from the server's message, not from the request, and goes to both
          // the state and the start command.
          if (camera.phase == CameraState::Phase::Asking) {
            camera.phase = CameraState::Phase::Starting;
            camera.quality = m.quality;
            const auto voice = std::ranges::find_if(
                channels, [&](const proto::control::ChannelInfo& c) { return voice_channel == c.id; });
            // In an echo channel the camera is started with user id 0 instead of the user's own. A
            // channel missing from the list counts as not echo.
            const bool echo = voice != channels.end() && voice->echo;
            Command::StartCamera start;
            // An empty device name means no choice was made, so `start.device` keeps its default.
            if (!camera.device.empty()) start.device = camera.device;
            start.quality = m.quality;
            start.user_id = echo ? 0 : *me;
            out.emplace_back(std::move(start));
          } else if (camera.off()) {
            out.emplace_back(Command::Session{SessionCmd::CameraOff{}});
          }
        } else if constexpr (std::is_same_v<T, server::CameraStopped>) {
          if (auto* u = user(m.user_id)) u->camera.reset();
          paused_cameras.erase(m.user_id);
          // As with shares, a stop in phase `Asking` does not cancel the pending request. The
          // state is reset before the error is set and the capture is told to stop.
          if (me == m.user_id &&
              (camera.phase == CameraState::Phase::Starting || camera.phase == CameraState::Phase::On)) {
            camera = CameraState{};
            camera_error = "the server ended your camera";
            out.emplace_back(Command::StopCamera{});
          }
        } else if constexpr (std::is_same_v<T, server::CameraRejected>) {
          if (camera.phase != CameraState::Phase::Asking) return;
          camera = CameraState{};
          camera_error = std::move(m.message);
        } else if constexpr (std::is_same_v<T, server::CameraPaused>) {
          paused_cameras.insert(m.user_id);
        } else if constexpr (std::is_same_v<T, server::CameraResumed>) {
          paused_cameras.erase(m.user_id);
        } else if constexpr (std::is_same_v<T, server::People>) {
          people = std::move(m.people);
        } else if constexpr (std::is_same_v<T, server::ReadStates>) {
          // Chats without a known read position are zeroed before the list is applied, so a
          // channel the list leaves out ends with no unread messages or mentions. Chats with a
          // known position keep their counts unless the list has an entry for them.
          for (auto& [id, chat] : text_chats) {
            if (chat.read_known) continue;
            chat.last_read = 0;
            chat.unread = 0;
            chat.mentions = 0;
          }
          for (const auto& state : m.states) apply_read_state(state);
        } else if constexpr (std::is_same_v<T, server::ReadState>) {
          apply_read_state(m.state);
        } else if constexpr (std::is_same_v<T, server::NotifyPrefs>) {
          // The message carries the whole set, so old levels are dropped first. `Mentions` is the
          // default and is stored as a missing entry; the erase matters when a channel is listed
          // twice, where the last entry wins.
          notify_levels.clear();
          for (const auto& pref : m.prefs) {
            if (pref.level == proto::control::NotifyLevel::Mentions) {
              notify_levels.erase(pref.channel_id);
            } else {
              notify_levels.insert_or_assign(pref.channel_id, pref.level);
            }
          }
        } else if constexpr (std::is_same_v<T, server::ServerRenamed>) {
          // A name that does not pass cleaning becomes the empty string; the previous name is not
          // kept.
          server_name = proto::control::clean_server_name(m.name).value_or(std::string{});
        } else if constexpr (std::is_same_v<T, server::UserVoiceState>) {
          // The user's own state is not taken from the server: `muted` and `deafened` of this
          // object hold it.
          if (me == m.user_id) return;
          if (auto* u = user(m.user_id)) {
            u->self_muted = m.muted;
            u->deafened = m.deafened;
          }
        } else if constexpr (std::is_same_v<T, server::AvatarPhotoChanged>) {
          // A hash that is not valid is treated as no photo. The result is copied to the roster
          // entry first and moved to the people list last.
          std::string photo = proto::control::valid_photo_hash(m.hash) ? std::move(m.hash) : std::string{};
          auto* u = user(m.user_id);
          if (!u) return;
          u->avatar_photo = photo;
          // `person_id` links a roster entry to the people list. Without it just the roster entry
          // gets the photo.
          if (!u->person_id) return;
          const auto p = std::ranges::find(people, *u->person_id, &proto::control::PersonInfo::id);
          if (p != people.end()) p->avatar_photo = std::move(photo);
        }
      },
      std::move(msg));
}

// Handles moves of the user and of others. The old channel is read before it is overwritten, since
// the cues for other users depend on both ends of the move. Any move also clears the camera shown
// for that user.
void AppState::on_user_moved(const server::UserMoved& m, Commands& out) {
  const std::optional<std::uint32_t> to = m.channel_id;
  std::optional<std::uint32_t> from;
  bool known = false;
  if (auto it = users.find(m.user_id); it != users.end()) {
    known = true;
    from = it->second.channel_id;
    it->second.channel_id = to;
    it->second.camera.reset();
  }
  if (me == m.user_id) {
    // The server confirms a join that `Event::Join` has already applied. With `voice_channel` set
    // to 7 by the join, a move to 7 ends here and a running camera stays on; a move to 9 takes the
    // next branch.
    if (to && to == voice_channel) {
      last_voice_channel = to;
    } else if (to || voice_channel) {
      // With no text channel open, pending uploads belong to the voice chat that is being left.
      // With one open they belong to that channel and stay.
      if (!text_channel) uploads.clear();
      if (camera.phase == CameraState::Phase::Starting || camera.phase == CameraState::Phase::On) {
        camera = CameraState{};
        out.emplace_back(Command::StopCamera{});
      }
      hidden_cameras.clear();
      paused_cameras.clear();
      // When the user is taken out, `last_voice_channel` keeps its value, unlike in
      // `Event::Leave`, where the user chose to go.
      if (to) {
        voice_channel = to;
        last_voice_channel = to;
      }
    }
    if (!to) {
      // `Event::Leave` plays this cue and resets `cued_channel` itself, so the server's answer to
      // it does not play the sound twice.
      if (cued_channel) {
        cue(audio::Cue::Disconnect, out);
        cued_channel.reset();
      }
      voice_channel.reset();
    }
    // Called after `voice_channel` has its final value for this move; 0 is passed along when there
    // is none.
    joined_cue(voice_channel.has_value(), voice_channel.value_or(0), out);
    chat_follow_channel();
    return;
  }
  // Cues follow changes across the border of the user's channel. In channel 7, a move from 3 to 7
  // plays `PeerJoin`, 7 to 3 plays `PeerLeave`, and 7 to 7 or 3 to 4 plays nothing.
  if (voice_channel) {
    const bool now_in = to == voice_channel;
    const bool was_in = known && from == voice_channel;
    if (now_in && !was_in) cue(audio::Cue::PeerJoin, out);
    if (was_in && !now_in) cue(audio::Cue::PeerLeave, out);
  }
  hidden_cameras.erase(m.user_id);
  paused_cameras.erase(m.user_id);
  if (to != voice_channel) speaking.erase(m.user_id);
}

// The new list replaces the old one before anything else, because `listed` searches `channels`.
// State that points at a channel no longer listed is then dropped.
void AppState::on_channels_changed(std::vector<proto::control::ChannelInfo>&& list) {
  channels = std::move(list);
  const auto listed = [&](std::uint32_t id) {
    return std::ranges::any_of(channels, [&](const proto::control::ChannelInfo& c) { return c.id == id; });
  };
  if (last_voice_channel && !listed(*last_voice_channel)) {
    const std::uint32_t gone = *std::exchange(last_voice_channel, std::nullopt);
    // The notice is for a user who was in the removed channel or was out of voice with it
    // remembered. If the remembered channel 7 goes while the user is in 9, the call is left as it
    // is.
    if (!voice_channel || voice_channel == gone) {
      voice_channel.reset();
      error = "The channel you were in was removed.";
    }
  }
  std::erase_if(text_chats, [&](const auto& entry) { return !listed(entry.first); });
  // A text channel that is gone, or is no longer a text channel, cannot stay open, so the view
  // falls back to the voice chat.
  if (text_channel && !is_text_channel(*text_channel)) show_voice_chat();
}

}  // namespace dovrin::appcore
