// The connection lifecycle: connecting, the connect job's results, a lost link with its back-off,
// disconnecting and invite links.

#include <algorithm>

#include <fmt/format.h>

#include "appcore/invite.h"
#include "appcore/state/app_state.h"
#include "proto/text_rules.h"
#include "proto/utf8.h"

namespace dovrin::appcore {
namespace {

std::string trim(std::string_view text) { return std::string(proto::utf8::trim(text)); }

}  // namespace

// Builds the Connect command from the current settings and keeps a copy in connect_params, so that
// on_connected can tell what changed while the job ran. Settings must be stored before this is
// called, as on_connect does.
Command AppState::start_connect(std::optional<std::uint32_t> channel) {
  ConnectParams p;
  p.server = settings.server;
  p.name = settings.name;
  p.token = settings.token;
  p.devices = device_choice();
  p.channel = channel;
  p.muted = muted || deafened;
  // With ptt_mode set and ptt_held false the gate starts closed and no threshold is passed;
  // otherwise it starts open, except on the voice test screen.
  if (settings.ptt_mode && !ptt_held) {
    p.open = false;
  } else {
    p.open = screen != Screen::VoiceTest;
    p.vad_threshold_db = voice_activity();
  }
  p.ns = ns_mode();
  connect_params = p;
  return Command::Connect{std::move(p)};
}

// Drops what belongs to one live session. server_name, text_chats and people stay, the people
// marked offline, so a reconnect can go on with them; forget_server drops those.
// last_voice_channel stays too, so on_disconnect and on_connect_failed_fatal reset it themselves.
void AppState::clear_session() {
  stale = false;
  me.reset();
  me_person.reset();
  for (auto& person : people) person.online = false;
  uploads.clear();
  channels.clear();
  users.clear();
  speaking.clear();
  voice_channel.reset();
  cued_channel.reset();
  stats.reset();
  mic = Mic::Closed;
  sent_gate.reset();
  sent_deafened.reset();
  sent_voice_state.reset();
  sent_voice_activity.reset();
  typing.clear();
}

void AppState::forget_server() {
  server_name.clear();
  text_chats.clear();
  pending_marks.clear();
  mark_sent_at.clear();
  notify_levels.clear();
  notified_at.clear();
  notified.clear();
  people.clear();
  text_channel.reset();
  searches.forget();
}

// Keeps the channels, users and our id after a lost link by moving them around clear_session,
// which would empty them. stale is set last because clear_session sets it to false.
void AppState::go_stale() {
  auto kept_channels = std::move(channels);
  auto kept_users = std::move(users);
  const auto kept_me = me;
  clear_session();
  channels = std::move(kept_channels);
  users = std::move(kept_users);
  for (auto& [id, user] : users) {
    user.sharing.reset();
    user.camera.reset();
  }
  me = kept_me;
  stale = true;
}

void AppState::on_connect(Event::Connect&& e, Commands& out) {
  // A running connection has to be ended first, which is why on_accept_invite handles a disconnect
  // before this event.
  if (!conn.is<Conn::Idle>()) return;
  invite.reset();
  std::string server = trim(e.server);
  std::string name = trim(e.name);
  if (server.empty() || name.empty()) {
    error = "server and name are required";
    return;
  }
  forget_server();
  // Blank input has returned by now, so it leaves the old settings untouched. start_connect reads
  // these values, so they are written first.
  settings.server = std::move(server);
  settings.name = std::move(name);
  settings.token = std::move(e.token);
  error.reset();
  autoconnecting = false;
  conn.value = Conn::Connecting{};
  out.emplace_back(Command::SaveSettings{});
  out.push_back(start_connect(std::nullopt));
}

void AppState::on_auto_connect(Commands& out) {
  if (!conn.is<Conn::Idle>() || invite || !settings.auto_connect || trim(settings.server).empty() ||
      trim(settings.name).empty() || settings.token.empty()) {
    return;
  }
  forget_server();
  error.reset();
  autoconnecting = true;
  conn.value = Conn::Connecting{};
  out.push_back(start_connect(std::nullopt));
}

void AppState::on_connected(Joined&& joined, rt::Instant now, Commands& out) {
  // A welcome that arrives after the attempt was given up, for example by on_disconnect, is
  // ignored.
  if (!conn.is<Conn::Connecting>()) return;
  conn.value = Conn::Connected{};
  server_name = proto::control::clean_server_name(joined.server_name).value_or(std::string{});
  error.reset();
  stale = false;
  autoconnecting = false;
  if (!settings.auto_connect) {
    settings.auto_connect = true;
    out.emplace_back(Command::SaveSettings{});
  }
  mark_tokens = 8.0;
  mark_tokens_at.reset();
  push_search(out, searches.connected(now));
  me = joined.user_id;
  me_person = joined.person_id;
  if (!joined.person_id) people.clear();
  take_roster(joined, out);
  voice_channel = joined.channel;
  if (joined.channel) last_voice_channel = joined.channel;
  joined_cue(joined.channel.has_value(), joined.channel.value_or(0), out);
  chat_follow_channel();
  reopen_chats(out);
  sent_deafened = false;
  sent_voice_state = VoiceState{false, false};
  if (auto params = std::exchange(connect_params, std::nullopt)) catch_up_voice_settings(*params, out);
  for (const auto& [id, user] : users) push_stored_volume(id, out);
}

// Moves the channel and user lists out of joined; its ids and its channel stay usable for the rest
// of on_connected.
void AppState::take_roster(Joined& joined, Commands& out) {
  channels = std::move(joined.channels);
  // Chats outlive a lost link, but their channels may not. With chats for 3 and 7 and a new list
  // of 3 and 9, chat 7 is erased.
  std::erase_if(text_chats, [&](const auto& entry) {
    return std::ranges::none_of(channels, [&](const proto::control::ChannelInfo& c) { return c.id == entry.first; });
  });
  users.clear();
  for (auto& user : joined.users) {
    const std::uint32_t id = user.id;
    users.insert_or_assign(id, std::move(user));
  }
  // Our own row must exist before the at() below, which throws on a missing key.
  if (!users.contains(joined.user_id)) {
    proto::control::UserInfo self;
    self.id = joined.user_id;
    self.name = settings.name;
    self.avatar = settings.avatar;
    self.channel_id = joined.channel;
    users.emplace(joined.user_id, std::move(self));
  }
  if (settings.avatar != 0 || joined.person_id) {
    // The server applies the style for everyone else; our own row must show it too.
    users.at(joined.user_id).avatar = settings.avatar;
    out.emplace_back(Command::Session{session::SessionCmd::SetAvatar{settings.avatar}});
  }
}

// Clears the loading and opened marks of the kept chats, since requests sent over the former link
// get no answer on this one, then opens the selected channel again.
void AppState::reopen_chats(Commands& out) {
  for (auto& [id, chat] : text_chats) {
    chat.awaiting = 0;
    chat.loading_older = false;
    chat.opened = false;
    chat.loading_newer = false;
    chat.around.reset();
    chat.pins.loaded = false;
    chat.pins.loading = false;
    chat.read_known = false;
  }
  if (screen == Screen::Connect) screen = Screen::Main;
  if (!text_channel) return;
  if (is_text_channel(*text_channel)) {
    open_text_channel(*text_channel, out);
  } else {
    show_voice_chat();
  }
}

// Settings may have changed while the connect job ran. The gate and threshold are recorded as the
// job carried them; the suppression mode and devices are compared here and sent if they differ.
void AppState::catch_up_voice_settings(const ConnectParams& params, Commands& out) {
  sent_gate = Gate{params.muted, params.open};
  sent_voice_activity = params.vad_threshold_db;
  if (const auto ns = ns_mode(); !(ns == params.ns)) out.emplace_back(Command::Session{session::SessionCmd::SetNs{ns}});
  if (const auto devices = device_choice(); devices != params.devices) {
    out.emplace_back(Command::Session{session::SessionCmd::SetDevices{devices}});
  }
}

void AppState::on_disconnect(Commands& out) {
  // Done even when already idle: after leaving, accepting the invite no longer means leaving a
  // server.
  if (invite) invite->leaves.reset();
  if (conn.is<Conn::Idle>()) return;
  cue(audio::Cue::Disconnect, out);
  end_video(out);
  conn.value = Conn::Idle{};
  clear_session();
  last_voice_channel.reset();
  forget_server();
  autoconnecting = false;
  screen = Screen::Connect;
  if (settings.auto_connect) {
    settings.auto_connect = false;
    out.emplace_back(Command::SaveSettings{});
  }
  out.emplace_back(Command::StopSession{});
}

// A failed first attempt returns to Idle and the connect screen; a failed retry waits again and
// keeps the stale roster. With attempts at 2, the count becomes 3 and the next try is due in 8 s.
void AppState::on_connect_failed(std::string&& message, rt::Instant now) {
  const auto* c = conn.get_if<Conn::Connecting>();
  if (!c) return;
  if (!c->retrying) {
    conn.value = Conn::Idle{};
    autoconnecting = false;
    forget_server();
    error = std::move(message);
    screen = Screen::Connect;
    return;
  }
  // Read before conn.value is assigned, since that destroys the Connecting that c points to.
  const std::uint32_t attempts = c->attempts + 1;
  error = std::move(message);
  conn.value = Conn::Waiting{.attempts = attempts, .at = now + retry_delay(attempts)};
}

// Ends a retry series as well, so the roster that go_stale kept has to be cleared here too.
void AppState::on_connect_failed_fatal(std::string&& message) {
  if (!conn.is<Conn::Connecting>()) return;
  conn.value = Conn::Idle{};
  clear_session();
  last_voice_channel.reset();
  autoconnecting = false;
  forget_server();
  connect_params.reset();
  error = std::move(message);
  screen = Screen::Connect;
}

void AppState::on_ended(std::string&& reason, rt::Instant now, Commands& out) {
  if (!connected()) return;
  searches.connection_lost();
  end_video(out);
  go_stale();
  error = std::move(reason);
  conn.value = Conn::Waiting{.attempts = 0, .at = now + retry_delay(0)};
  out.emplace_back(Command::StopSession{});
}

void AppState::open_invite(const InviteUrl& url, Commands& out) {
  auto parsed = invite::parse(url.url);
  if (!parsed) {
    error = fmt::format("This invite link doesn't work: {}.", parsed.error().text());
    return;
  }
  // An automatic attempt gives way to the invite. With the state now Idle, the block below is
  // skipped and the invite names no server to leave.
  if (autoconnecting && conn.is<Conn::Connecting>()) {
    conn.value = Conn::Idle{};
    autoconnecting = false;
    clear_session();
    forget_server();
    out.emplace_back(Command::StopSession{});
  }
  std::optional<std::string> leaves;
  if (!conn.is<Conn::Idle>()) {
    if (parsed->address == settings.server && parsed->token == settings.token) {
      invite.reset();
      return;
    }
    leaves = server_name.empty() ? settings.server : server_name;
  }
  invite_seq += 1;
  invite = PendingInvite{std::move(*parsed), std::move(leaves), invite_seq};
}

void AppState::on_accept_invite(rt::Instant now, Commands& out) {
  // Taken out before the disconnect, because on_disconnect resets invite->leaves and the name
  // choice below needs the original value.
  auto pending = std::exchange(invite, std::nullopt);
  if (!pending) return;
  if (!conn.is<Conn::Idle>()) {
    handle(Event::Disconnect{}, now, out);
    last_step(now, out);
  }
  std::string name;
  // The invite's name comes first when no server is being left; when one is, the name already in
  // settings is preferred.
  if (!pending->invite.name.empty() && !pending->leaves) {
    name = pending->invite.name;
  } else if (!trim(settings.name).empty()) {
    name = settings.name;
  } else {
    name = pending->invite.name;
  }
  if (trim(name).empty()) {
    // Puts the invite back so it can be accepted once a name is set. An earlier connection has
    // been ended above, so nothing is left to leave.
    pending->leaves.reset();
    invite = std::move(pending);
    screen = Screen::Connect;
    error = "Pick the name your friends will see";
    return;
  }
  handle(Event::Connect{pending->invite.address, std::move(name), pending->invite.token}, now, out);
  last_step(now, out);
}

}  // namespace dovrin::appcore
