// Unread counts, the server's read states and notification levels, read marks with their token bucket,
// and desktop notifications.

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "appcore/notify.h"
#include "appcore/state/app_state.h"

namespace dovrin::appcore {
namespace {

using proto::control::NotifyLevel;
using session::SessionCmd;

constexpr double kMaxTokens = 8.0;
constexpr double kTokensPerSecond = 2.0;
constexpr std::size_t kMaxNotifications = 8;
constexpr auto kNotifyGap = std::chrono::seconds(10);
constexpr auto kMarkGap = std::chrono::seconds(1);

}  // namespace

bool AppState::counts_as_unread(std::uint64_t id, std::uint32_t from) const {
  if (id == 0 || !me_person || me == from) return false;
  const auto it = users.find(from);
  if (it == users.end()) return true;
  return !(it->second.person_id && *it->second.person_id == *me_person);
}

bool AppState::reading(std::uint32_t channel) const {
  if (text_channel != channel || !focused || !at_bottom || screen != Screen::Main || !connected() || !me_person) {
    return false;
  }
  const TextChat* chat = find_chat(channel);
  return chat && !chat->manual_unread && chat->opened && chat->awaiting == 0 && !chat->newer;
}

NotifyLevel AppState::notify_level(std::uint32_t channel) const {
  const auto it = notify_levels.find(channel);
  return it == notify_levels.end() ? NotifyLevel::Mentions : it->second;
}

bool AppState::notifications_paused() const {
  return settings.notify_pause.paused(wall_unix_secs ? wall_unix_secs() : 0);
}

std::optional<Notification> AppState::notification(std::uint32_t channel, std::uint32_t from, const ChatLine& line,
                                                   rt::Instant now) const {
  const auto sender = users.find(from);
  const bool in_call = voice_channel && sender != users.end() && sender->second.channel_id == voice_channel;
  return notification_for(channel, is_mine(from), in_call, line, now);
}

std::optional<Notification> AppState::notification_for(std::uint32_t channel, bool mine, bool in_call,
                                                       const ChatLine& line, rt::Instant now) const {
  const NotifyLevel level = notify_level(channel);
  if (level == NotifyLevel::Off) return std::nullopt;
  if (!settings.desktop_notifications || notifications_paused()) return std::nullopt;
  if (level == NotifyLevel::Mentions && !line.mentions_me) return std::nullopt;
  if (mine) return std::nullopt;
  if (text_channel == channel && focused && at_bottom && screen == Screen::Main) {
    const TextChat* chat = find_chat(channel);
    if (!chat || !chat->newer) return std::nullopt;
  }
  if (notified.contains(channel)) return std::nullopt;
  if (in_call && !line.mentions_me) return std::nullopt;
  if (const auto at = notified_at.find(channel); at != notified_at.end() && now - at->second < kNotifyGap) {
    return std::nullopt;
  }
  const auto ch = std::ranges::find(channels, channel, &proto::control::ChannelInfo::id);
  if (ch == channels.end()) return std::nullopt;
  const std::string_view author = line.from ? std::string_view(*line.from) : std::string_view("?");
  Notification n;
  n.channel = channel;
  if (settings.notification_text) {
    n.title = fmt::format("#{} · {}", ch->name, author);
    n.body = notify::body(line.text, line.files.size(), people);
  } else if (line.mentions_me || level == NotifyLevel::Mentions) {
    n.title = fmt::format("{} mentioned you in #{}", author, ch->name);
  } else {
    n.title = fmt::format("New message in #{}", ch->name);
  }
  return n;
}

void AppState::queue_notification(Notification n, rt::Instant now) {
  notified_at.insert_or_assign(n.channel, now);
  notified.insert(n.channel);
  if (notifications.size() >= kMaxNotifications) {
    notifications.erase(notifications.begin(), notifications.end() - (kMaxNotifications - 1));
  }
  notifications.push_back(std::move(n));
}

std::uint64_t AppState::dock_badge() const {
  if (!settings.dock_badge) return 0;
  std::uint64_t sum = 0;
  for (const auto& [id, chat] : text_chats) {
    if (notify_level(id) != NotifyLevel::Off) sum += chat.mentions;
  }
  return sum;
}

void AppState::mark_channel_read(std::uint32_t channel, rt::Instant now) {
  TextChat* chat = find_chat(channel);
  if (!connected() || !me_person || !chat) return;
  chat->divider.reset();
  if (chat->unread == 0 && chat->mentions == 0) return;
  std::uint64_t mark = std::numeric_limits<std::uint64_t>::max();
  if (const std::uint64_t newest = chat->newest_id(); newest != 0) {
    chat->last_read = std::max(chat->last_read, newest);
    if (!chat->newer) mark = newest;
  }
  chat->manual_unread = false;
  chat->unread = 0;
  chat->mentions = 0;
  notified.erase(channel);
  pending_marks.insert_or_assign(channel, std::pair{PendingMark{PendingMark::Kind::Read, mark}, now});
}

void AppState::read_open_channel(rt::Instant now) {
  if (!text_channel || !focused || !at_bottom || screen != Screen::Main) return;
  const std::uint32_t channel = *text_channel;
  TextChat* chat = find_chat(channel);
  if (!chat || !chat->newer) notified.erase(channel);
  if (!connected() || !me_person || !chat || chat->manual_unread || !chat->opened || chat->awaiting != 0 ||
      chat->newer) {
    return;
  }
  const std::uint64_t newest = chat->newest_id();
  if (chat->last_read >= newest) return;
  chat->unread = 0;
  chat->mentions = 0;
  chat->last_read = newest;
  rt::Instant due = now;
  if (const auto sent = mark_sent_at.find(channel); sent != mark_sent_at.end()) {
    due = std::max(now, sent->second + kMarkGap);
  }
  pending_marks.insert_or_assign(channel, std::pair{PendingMark{PendingMark::Kind::Read, newest}, due});
}

void AppState::send_due_marks(rt::Instant now, Commands& out) {
  if (!connected()) return;
  for (auto it = pending_marks.begin(); it != pending_marks.end();) {
    if (it->second.second > now) {
      ++it;
      continue;
    }
    if (mark_tokens_at) {
      const double secs = std::chrono::duration<double>(now - *mark_tokens_at).count();
      mark_tokens = std::min(kMaxTokens, mark_tokens + kTokensPerSecond * std::max(secs, 0.0));
    }
    mark_tokens_at = now;
    if (mark_tokens < 1.0) {
      const double wait_s = std::min(1.0, std::max(1.0 - mark_tokens, 0.0) * 0.5);
      const auto wait = std::chrono::duration_cast<rt::Duration>(std::chrono::duration<double>(wait_s));
      for (auto& [id, entry] : pending_marks) entry.second = std::max(entry.second, now + wait);
      return;
    }
    mark_tokens -= 1.0;
    const std::uint32_t channel = it->first;
    const PendingMark mark = it->second.first;
    it = pending_marks.erase(it);
    if (mark.kind == PendingMark::Kind::Read) {
      mark_sent_at.insert_or_assign(channel, now);
      out.emplace_back(Command::Session{SessionCmd::MarkRead{channel, mark.message_id}});
    } else {
      out.emplace_back(Command::Session{SessionCmd::MarkUnread{channel, mark.message_id}});
    }
  }
}

void AppState::on(proto::control::server::ReadStates& m, rt::Instant, Commands&) {
  for (auto& [id, chat] : text_chats) {
    if (chat.read_known) continue;
    chat.last_read = 0;
    chat.unread = 0;
    chat.mentions = 0;
  }
  for (const auto& state : m.states) apply_read_state(state);
}

void AppState::on(proto::control::server::ReadState& m, rt::Instant, Commands&) { apply_read_state(m.state); }

void AppState::on(proto::control::server::NotifyPrefs& m, rt::Instant, Commands&) {
  notify_levels.clear();
  for (const auto& pref : m.prefs) {
    if (pref.level == proto::control::NotifyLevel::Mentions) {
      notify_levels.erase(pref.channel_id);
    } else {
      notify_levels.insert_or_assign(pref.channel_id, pref.level);
    }
  }
}

void AppState::apply_read_state(const proto::control::ReadState& state) {
  // A window exists only for a listed channel; a state for any other is dropped.
  if (std::ranges::none_of(channels, [&](const auto& c) { return c.id == state.channel_id; })) return;
  if (const auto it = pending_marks.find(state.channel_id); it != pending_marks.end()) {
    const PendingMark& mark = it->second.first;
    if (mark.kind == PendingMark::Kind::Unread || mark.message_id > state.last_read_id) return;
  }
  TextChat& chat = chat_window(state.channel_id);
  chat.last_read = state.last_read_id;
  chat.unread = state.unread;
  chat.mentions = state.mentions;
  chat.read_known = true;
  if (state.unread == 0) notified.erase(state.channel_id);
}

void AppState::on_mark_unread(std::uint32_t channel, std::uint64_t id, rt::Instant now) {
  TextChat* chat = find_chat(channel);
  if (!connected() || id == 0 || !me_person || !chat) return;
  // The chosen message is the first unread one, as the server and the page count it: everything before
  // it stays read, so the read position sits just below its id.
  const std::uint64_t read_up_to = id - 1;
  chat->last_read = read_up_to;
  chat->unread = 0;
  chat->mentions = 0;
  for (const auto& l : chat->lines) {
    if (l.id <= read_up_to) continue;
    if (!l.mine) chat->unread += 1;
    if (l.mentions_me) chat->mentions += 1;
  }
  chat->divider = read_up_to;
  chat->manual_unread = true;
  pending_marks.insert_or_assign(channel, std::pair{PendingMark{PendingMark::Kind::Unread, id}, now});
}

}  // namespace dovrin::appcore
