// The server's messages about its users, channels, people, name and errors.

#include <algorithm>

#include "appcore/state/app_state.h"
#include "proto/text_rules.h"

namespace dovrin::appcore {
namespace {

namespace server = proto::control::server;

}  // namespace

// Null for an unknown id. The handlers test for it, since a message may name a user who is not in
// the roster.
proto::control::UserInfo* AppState::find_user(std::uint32_t id) {
  const auto it = users.find(id);
  return it == users.end() ? nullptr : &it->second;
}

void AppState::on(server::UserJoined& m, rt::Instant, Commands& out) {
  // The first test keeps two empty values from matching, which would play the cue for someone in
  // no channel while we are in none.
  if (m.user.channel_id && m.user.channel_id == voice_channel) cue(audio::Cue::PeerJoin, out);
  // Saved first, because the record is moved from on the next step and the volume is pushed after
  // the user is in the roster.
  const std::uint32_t id = m.user.id;
  users.insert_or_assign(id, std::move(m.user));
  push_stored_volume(id, out);
}

void AppState::on(server::UserLeft& m, rt::Instant, Commands& out) {
  if (const auto it = users.find(m.user_id); it != users.end()) {
    // Read before the erase, which ends the iterator's life; the cue depends on where the user
    // was.
    const bool was_here = voice_channel && it->second.channel_id == voice_channel;
    users.erase(it);
    if (was_here) cue(audio::Cue::PeerLeave, out);
  }
  speaking.erase(m.user_id);
  hidden_cameras.erase(m.user_id);
  paused_cameras.erase(m.user_id);
}

void AppState::on(server::UserVoiceState& m, rt::Instant, Commands&) {
  if (me == m.user_id) return;
  if (auto* u = find_user(m.user_id)) {
    u->self_muted = m.muted;
    u->deafened = m.deafened;
  }
}

void AppState::on(server::AvatarChanged& m, rt::Instant, Commands&) {
  if (me == m.user_id) return;
  if (auto* u = find_user(m.user_id)) u->avatar = m.avatar;
}

void AppState::on(server::AvatarPhotoChanged& m, rt::Instant, Commands&) {
  // A malformed hash becomes an empty string, which replaces the old photo instead of leaving it.
  std::string photo = proto::control::valid_photo_hash(m.hash) ? std::move(m.hash) : std::string{};
  auto* u = find_user(m.user_id);
  if (!u) return;
  u->avatar_photo = photo;
  if (!u->person_id) return;
  const auto p = std::ranges::find(people, *u->person_id, &proto::control::PersonInfo::id);
  // The photo is held both in the user's entry and in the person's, so both must change together;
  // users without a person id have only the first.
  if (p != people.end()) p->avatar_photo = std::move(photo);
}

void AppState::on(server::People& m, rt::Instant, Commands&) { people = std::move(m.people); }

void AppState::on(server::ServerRenamed& m, rt::Instant, Commands&) {
  // A name that cannot be cleaned up becomes empty, and while it is empty the avatar photo
  // handlers refuse to act.
  server_name = proto::control::clean_server_name(m.name).value_or(std::string{});
}

void AppState::on(server::Error& m, rt::Instant, Commands&) { error = std::move(m.message); }

void AppState::on(server::UserMoved& m, rt::Instant, Commands& out) {
  const std::optional<std::uint32_t> to = m.channel_id;
  std::optional<std::uint32_t> from;
  bool known = false;
  if (auto it = users.find(m.user_id); it != users.end()) {
    known = true;
    from = it->second.channel_id;
    it->second.channel_id = to;
    // A move ends the camera shown for this user; the server's next CameraStarted sets it again.
    it->second.camera.reset();
  }
  if (me == m.user_id) {
    // The server confirms the channel we already count as ours, so nothing is torn down and the
    // hidden and paused sets stay.
    if (to && to == voice_channel) {
      last_voice_channel = to;
    } else if (to || voice_channel) {
      // Without an open text channel the uploads were meant for the old voice channel's chat, and
      // must not follow us into another.
      if (!text_channel) uploads.clear();
      // A request still in Asking is kept, as no device has been started for it.
      if (camera.phase == CameraState::Phase::Starting || camera.phase == CameraState::Phase::On) {
        camera = CameraState{};
        out.emplace_back(Command::StopCamera{});
      }
      hidden_cameras.clear();
      paused_cameras.clear();
      if (to) {
        voice_channel = to;
        last_voice_channel = to;
      }
    }
    // This comes after the branch above, which needs the old voice_channel to tell a real
    // departure from a message that changes nothing. Clearing cued_channel keeps the disconnect
    // cue from playing twice.
    if (!to) {
      if (cued_channel) {
        cue(audio::Cue::Disconnect, out);
        cued_channel.reset();
      }
      voice_channel.reset();
    }
    joined_cue(voice_channel.has_value(), voice_channel.value_or(0), out);
    chat_follow_channel();
    return;
  }
  if (voice_channel) {
    // With us in channel 4, a user moving from 4 to 9 plays PeerLeave, one moving from 9 to 4
    // plays PeerJoin, and a repeated move within 4 plays nothing.
    const bool now_in = to == voice_channel;
    const bool was_in = known && from == voice_channel;
    if (now_in && !was_in) cue(audio::Cue::PeerJoin, out);
    if (was_in && !now_in) cue(audio::Cue::PeerLeave, out);
  }
  hidden_cameras.erase(m.user_id);
  paused_cameras.erase(m.user_id);
  if (to != voice_channel) speaking.erase(m.user_id);
}

void AppState::on(server::ChannelsChanged& m, rt::Instant, Commands&) {
  channels = std::move(m.channels);
  const auto listed = [&](std::uint32_t id) {
    return std::ranges::any_of(channels, [&](const proto::control::ChannelInfo& c) { return c.id == id; });
  };
  if (last_voice_channel && !listed(*last_voice_channel)) {
    const std::uint32_t gone = *std::exchange(last_voice_channel, std::nullopt);
    // If channel 3 was the last one and we are now in 5, only the memory of 3 is dropped. The
    // message appears when we are in no channel or in the removed one.
    if (!voice_channel || voice_channel == gone) {
      voice_channel.reset();
      error = "The channel you were in was removed.";
    }
  }
  // Chats are kept per channel, so those of channels no longer listed go too.
  std::erase_if(text_chats, [&](const auto& entry) { return !listed(entry.first); });
  if (text_channel && !is_text_channel(*text_channel)) show_voice_chat();
}

}  // namespace dovrin::appcore
