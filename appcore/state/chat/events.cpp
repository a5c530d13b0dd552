// The user's chat actions and the chat events of the voice session.

#include <algorithm>

#include <fmt/format.h>

#include "appcore/state/app_state.h"
#include "proto/text_rules.h"
#include "proto/utf8.h"

namespace dovrin::appcore {
namespace {

using session::SessionCmd;
namespace server = proto::control::server;

// A line that may be replied to, reacted to or pinned: a message with an author, not deleted.
bool usable(const ChatLine* line) { return line && line->from && !line->deleted; }

// A line the user may edit: the user's own message, not deleted.
bool editable(const ChatLine& l) { return l.mine && l.from && !l.deleted; }

// The id of the first line for which `real` holds, skipping lines such as notices. Callers take 0
// to mean there is no message to load older ones from.
template <typename Lines>
std::uint64_t first_real_id(const Lines& lines) {
  const auto it = std::ranges::find_if(lines, &ChatLine::real);
  return it == lines.end() ? 0 : it->id;
}

// A setting flag changed by the user: stored and saved when it differs.
template <typename T>
void store_setting(T& field, T value, Commands& out) {
  if (field == value) return;
  field = std::move(value);
  out.emplace_back(Command::SaveSettings{});
}

}  // namespace

TextChat* AppState::open_chat() { return text_channel ? find_chat(*text_channel) : nullptr; }

// Takes a copy of the text as the draft. Editing and replying exclude each other: this drops the
// reply, and `ReplyTo` drops the edit.
void AppState::start_edit(TextChat& open, const ChatLine* found) {
  if (!found) return;
  open.editing.emplace(found->id, found->text);
  open.reply.reset();
}

// Looks in the shown lines first and then in the held ones. A line that is not the user's own, or
// is deleted, is passed over.
void AppState::on(Event::EditMessage& e, rt::Instant, Commands&) {
  TextChat* open = open_chat();
  if (!open) return;
  for (const auto* lines : {&open->lines, &open->held}) {
    const auto it =
        std::ranges::find_if(*lines, [&](const ChatLine& l) { return l.id == e.message_id && editable(l); });
    if (it != lines->end()) return start_edit(*open, &*it);
  }
}

void AppState::on(Event::EditLast&, rt::Instant, Commands&) {
  TextChat* open = open_chat();
  if (!open) return;
  // Searches backwards to find the newest message the user may edit. Held lines are not searched.
  const auto it = std::ranges::find_if(open->lines.rbegin(), open->lines.rend(),
                                       [&](const ChatLine& l) { return l.real() && editable(l); });
  if (it != open->lines.rend()) start_edit(*open, &*it);
}

void AppState::on(Event::SendChat& e, rt::Instant, Commands& out) { on_send_chat(e.text, out); }

// Asks for the page before the oldest loaded message, in the open text channel or else in the
// call's chat. The loading flag allows one request at a time, and nothing is asked once
// `kMaxLines` is reached or no older messages remain.
void AppState::on(Event::LoadOlderChat&, rt::Instant, Commands& out) {
  TextChat* open = open_chat();
  if (!connected()) return;
  if (text_channel) {
    if (!open) return;
    const std::uint64_t oldest = first_real_id(open->lines);
    if (oldest != 0 && open->more && !open->loading_older && open->lines.size() < TextChat::kMaxLines) {
      open->loading_older = true;
      push_session(out, SessionCmd::LoadOlderChat{*text_channel, oldest});
    }
  } else if (voice_channel && call_chat_channel == voice_channel && call_chat_more && !call_chat_loading &&
             call_chat.size() < TextChat::kMaxLines) {
    if (const std::uint64_t oldest = first_real_id(call_chat); oldest != 0) {
      call_chat_loading = true;
      push_session(out, SessionCmd::LoadOlderChat{*voice_channel, oldest});
    }
  }
}

void AppState::on(Event::LoadNewerChat&, rt::Instant, Commands& out) {
  TextChat* open = open_chat();
  if (!connected() || !open) return;
  const std::uint64_t newest = open->newest_id();
  // `awaiting` other than 0 means a page for this window is still on its way, so paging on from
  // the current newest id has to wait.
  if (newest != 0 && open->newer && !open->loading_newer && open->awaiting == 0) {
    open->loading_newer = true;
    push_session(out, SessionCmd::LoadNewerChat{*text_channel, newest});
  }
}

void AppState::on(Event::OpenText& e, rt::Instant, Commands& out) {
  if (is_text_channel(e.channel_id)) open_text_channel(e.channel_id, out);
}

void AppState::on(Event::ShowVoiceChat&, rt::Instant, Commands&) { show_voice_chat(); }

void AppState::on(Event::WindowFocus& e, rt::Instant, Commands&) { focused = e.focused; }

void AppState::on(Event::ChatAtBottom& e, rt::Instant, Commands&) { at_bottom = e.at_bottom; }

void AppState::on(Event::JumpToNewest&, rt::Instant, Commands& out) {
  TextChat* open = open_chat();
  if (open && open->newer) {
    // Cleared before the call so that the channel is opened afresh at its newest messages instead
    // of being shown as it stands.
    open->opened = false;
    open_text_channel(*text_channel, out);
  }
}

void AppState::on(Event::JumpTo& e, rt::Instant, Commands& out) { jump_to(e.message_id, false, out); }

// Opening the channel may start a load. If so, the jump is stored in `jump_after_load`; with
// nothing awaited it happens at once.
void AppState::on(Event::ShowMessage& e, rt::Instant, Commands& out) {
  if (!is_text_channel(e.channel_id) || e.message_id == 0) return;
  open_text_channel(e.channel_id, out);
  TextChat* chat = find_chat(e.channel_id);
  if (!chat || chat->awaiting == 0) {
    jump_to(e.message_id, true, out);
  } else {
    chat->jump_after_load = e.message_id;
  }
}

void AppState::on(Event::ReplyTo& e, rt::Instant, Commands&) {
  TextChat* open = open_chat();
  if (!open || e.message_id == 0) return;
  const ChatLine* line = open->line(e.message_id);
  if (!usable(line)) return;
  // The name and snippet are copied into the draft, so it does not depend on the line staying
  // loaded.
  open->reply = ReplyDraft{e.message_id, line->from.value_or(std::string{}), proto::control::reply_snippet(line->text)};
  open->editing.reset();
}

void AppState::on(Event::CancelReply&, rt::Instant, Commands&) {
  TextChat* open = open_chat();
  if (open) open->reply.reset();
}

void AppState::on(Event::CancelEdit&, rt::Instant, Commands&) {
  TextChat* open = open_chat();
  if (open) open->editing.reset();
}

// The edit draft goes at once, but the line stays until the server reports the deletion and
// `apply_deleted` empties it.
void AppState::on(Event::DeleteMessage& e, rt::Instant, Commands& out) {
  TextChat* open = open_chat();
  if (!open || !connected() || e.message_id == 0 || !open->line(e.message_id)) return;
  if (open->editing && open->editing->first == e.message_id) open->editing.reset();
  push_session(out, SessionCmd::DeleteChat{*text_channel, e.message_id});
}

// Nothing is changed locally. The line gets the reaction when `ReactionChanged` comes back, so a
// refused one needs no undoing.
void AppState::on(Event::React& e, rt::Instant, Commands& out) {
  TextChat* open = open_chat();
  if (!open || !connected() || !proto::control::valid_reaction(e.emoji)) return;
  if (!usable(open->line(e.message_id))) return;
  push_session(out, SessionCmd::React{*text_channel, e.message_id, std::move(e.emoji), e.on});
}

void AppState::on(Event::PinMessage& e, rt::Instant, Commands& out) {
  TextChat* open = open_chat();
  if (!open || !connected() || e.message_id == 0) return;
  const ChatLine* line = open->line(e.message_id);
  // A pinned message can be older than the loaded lines; its copy in the pins list then allows it
  // to be unpinned.
  if (!line) {
    const auto it = std::ranges::find(open->pins.lines, e.message_id, &ChatLine::id);
    if (it != open->pins.lines.end()) line = &*it;
  }
  if (usable(line)) push_session(out, SessionCmd::PinMessage{*text_channel, e.message_id, e.pinned});
}

void AppState::on(Event::LoadPins&, rt::Instant, Commands& out) {
  if (!text_channel || !connected()) return;
  Pins& pins = chat_window(*text_channel).pins;
  // One request at a time. A new request clears the error of the previous one.
  if (pins.loading) return;
  pins.loading = true;
  pins.error.reset();
  push_session(out, SessionCmd::LoadPins{*text_channel});
}

void AppState::on(Event::Typing&, rt::Instant now, Commands& out) {
  TextChat* open = open_chat();
  if (!connected() || !text_channel || (open && open->editing)) return;
  // Asked last, after the other conditions hold, so typing that is not to be reported does not
  // reach its timing.
  if (typing.should_send(*text_channel, now)) push_session(out, SessionCmd::Typing{*text_channel});
}

void AppState::on(Event::MarkRead& e, rt::Instant now, Commands&) { mark_channel_read(e.channel_id, now); }

void AppState::on(Event::MarkAllRead&, rt::Instant now, Commands&) {
  for (auto& [id, chat] : text_chats) mark_channel_read(id, now);
}

void AppState::on(Event::MarkUnread& e, rt::Instant now, Commands&) { on_mark_unread(e.channel_id, e.message_id, now); }

// The level is changed locally before the server answers, and `Mentions` is again stored as a
// missing entry. A level equal to the current one sends nothing.
void AppState::on(Event::SetNotify& e, rt::Instant, Commands& out) {
  if (!connected() || !is_text_channel(e.channel_id) || notify_level(e.channel_id) == e.level) return;
  if (e.level == proto::control::NotifyLevel::Mentions) {
    notify_levels.erase(e.channel_id);
  } else {
    notify_levels.insert_or_assign(e.channel_id, e.level);
  }
  push_session(out, SessionCmd::SetNotify{e.channel_id, e.level});
}

void AppState::on(Event::SetDesktopNotifications& e, rt::Instant, Commands& out) {
  store_setting(settings.desktop_notifications, e.on, out);
}

void AppState::on(Event::SetNotificationText& e, rt::Instant, Commands& out) {
  store_setting(settings.notification_text, e.on, out);
}

void AppState::on(Event::SetDockBadge& e, rt::Instant, Commands& out) { store_setting(settings.dock_badge, e.on, out); }

void AppState::on(Event::SetNotifyPause& e, rt::Instant, Commands& out) {
  store_setting(settings.notify_pause, std::move(e.pause), out);
}

// Sends the text with its finished uploads, or hands it to `send_edit` while a message is being
// edited. What was sent is remembered in `sent_text` and `sent_reply` until the message comes back
// in `on_chat` or is refused in `on_chat_rejected`.
void AppState::on_send_chat(std::string_view raw, Commands& out) {
  TextChat* open = text_channel ? find_chat(*text_channel) : nullptr;
  if (open && open->editing) {
    send_edit(raw, out);
    return;
  }
  std::string text(proto::utf8::trim(raw));
  std::vector<std::uint64_t> files;
  // An upload with a file id is attached, one with an error is skipped, and one with neither is
  // still running and stops the send.
  for (const auto& u : uploads) {
    if (u.file_id) {
      files.push_back(*u.file_id);
    } else if (!u.error) {
      return;  // still uploading: the page never sends now, and the text is dropped
    }
  }
  // Files alone are enough to send. Leaving here keeps the uploads and the reply draft, as they
  // are cleared further down.
  if ((text.empty() && files.empty()) || !connected() || (!voice_channel && !text_channel)) return;
  sent_text = text;
  uploads.clear();
  typing.forget_notice();
  // Forgets the quote of an earlier message, so a refusal of this one cannot bring it back.
  sent_reply.reset();
  // Stored with its channel, because the user may have another one open when a refusal arrives.
  // The exchange also empties the draft.
  if (open && open->reply) sent_reply.emplace(*text_channel, *std::exchange(open->reply, std::nullopt));
  if (!text_channel) {
    if (files.empty()) {
      push_session(out, SessionCmd::SendChat{std::move(text)});
    } else {
      push_session(out, SessionCmd::SendChatWithFiles{std::move(text), std::move(files)});
    }
    return;
  }
  const std::uint32_t channel = *text_channel;
  // The window does not reach the newest message, so the channel is reopened there first and the
  // sent message can appear at its end. The reply draft has been taken out by now.
  if (open && open->newer) {
    open->opened = false;
    open_text_channel(channel, out);
  }
  std::optional<std::uint64_t> reply_to;
  if (sent_reply) reply_to = sent_reply->second.id;
  push_session(out, SessionCmd::SendTextChat{channel, std::move(text), std::move(files), reply_to});
}

void AppState::on(SessionEvent::Chat& chat, rt::Instant now, Commands&) { on_chat(std::move(chat), now); }

void AppState::on(SessionEvent::History& page, rt::Instant, Commands& out) { on_history(std::move(page), out); }

void AppState::on(SessionEvent::LinkPreview& preview, rt::Instant, Commands&) { on_link_preview(std::move(preview)); }

void AppState::on(SessionEvent::ChatRejected& refused, rt::Instant, Commands&) { on_chat_rejected(refused); }

void AppState::on(SessionEvent::Control& control, rt::Instant now, Commands& out) {
  // Overload resolution picks the `on` for the type of message held.
  std::visit([&](auto& m) { on(m, now, out); }, control.msg);
}

void AppState::on(server::ChatEdited& m, rt::Instant now, Commands&) {
  // The searches read the text first, since the next call moves it away.
  searches.edited(m.channel_id, m.message_id, m.text);
  apply_edited(m.channel_id, m.message_id, std::move(m.text), m.mentions, m.mentions_all, now);
}

void AppState::on(server::ChatDeleted& m, rt::Instant, Commands&) {
  searches.deleted(m.channel_id, m.message_id);
  apply_deleted(m.channel_id, m.message_id);
}

void AppState::on(server::ReactionChanged& m, rt::Instant, Commands&) {
  apply_reaction(m.channel_id, m.message_id, m.emoji, m.person, m.on);
}

void AppState::on(server::MessagePinned& m, rt::Instant, Commands&) {
  apply_pinned(m.channel_id, m.message_id, m.pinned);
}

void AppState::on(server::TypingStarted& m, rt::Instant now, Commands&) {
  // The user's own typing, perhaps from another device, is not shown.
  if (is_text_channel(m.channel_id) && me_person != m.person) typing.started(m.channel_id, m.person, now);
}

void AppState::on(server::Pins& m, rt::Instant, Commands&) { on_pins(std::move(m)); }

// Settles a pending send, then routes the message: into the call's chat for the current voice
// channel, into the channel's window for a text channel, and nowhere for another voice channel.
void AppState::on_chat(server::Chat&& c, rt::Instant now) {
  if (me == c.from && sent_text) {
    // The sent text is cleaned before it is compared, because the server's copy may differ from
    // what was typed. On a match the message has arrived and there is nothing left to restore.
    if (const auto cleaned = proto::control::clean_chat(*sent_text); cleaned && *cleaned == c.text) {
      sent_text.reset();
      sent_reply.reset();
    }
  }
  const std::uint32_t channel = c.channel_id;
  if (!is_text_channel(channel)) {
    if (voice_channel != channel) return;
    chat_follow_channel();
    push_chat(live_line(c.id, c.from, std::move(c.text), c.ts_ms, std::move(c.files)));
    return;
  }
  // A person whose message has arrived is no longer typing. This needs the person id from the
  // roster, so an unknown sender is skipped.
  if (const auto u = users.find(c.from); u != users.end() && u->second.person_id) {
    typing.stopped(channel, *u->second.person_id);
  }
  const bool counts = counts_as_unread(c.id, c.from) && !reading(channel);
  const bool shown = text_channel == channel;
  const bool mine = is_mine(c.from);
  // A reply to one of the user's messages counts as a mention even if it names nobody.
  const bool mention = mentions(me_person, mine, c.mentions, c.mentions_all) ||
                       (me_person && !mine && c.reply && c.reply->person == me_person);
  const std::uint64_t id = c.id;
  ChatLine line = live_line(id, c.from, std::move(c.text), c.ts_ms, std::move(c.files));
  line.reply = std::move(c.reply);
  line.mentions_me = mention;
  // Must come before the line is moved into the window.
  if (auto n = notification(channel, c.from, line, now)) queue_notification(std::move(*n), now);
  TextChat& chat = chat_window(channel);
  // A message at or below the read position is not counted: with `last_read` 40, id 41 adds one
  // and id 40 does not.
  if (counts && chat.last_read < id) {
    // The divider is set once, at the position read so far, when messages arrive in the shown
    // channel while the user is not reading it. Later messages leave it where it is.
    if (shown && !chat.divider) chat.divider = chat.last_read;
    chat.unread += 1;
    if (mention) chat.mentions += 1;
  }
  // `chat_seq` advances just for the channel on screen, and just when `push_live` returns true.
  if (chat.push_live(std::move(line)) && shown) chat_seq += 1;
}

// The flags are tested in this order: pin, reaction, edit. With none of these and no `history`,
// the refusal is for a sent message, whose text and reply are given back to the user.
void AppState::on_chat_rejected(const server::ChatRejected& r) {
  if (r.pin) {
    push_notice(fmt::format("pin not changed: {}", r.message));
  } else if (r.react) {
    push_notice(fmt::format("reaction not changed: {}", r.message));
  } else if (r.edit) {
    push_notice(fmt::format("not changed: {}", r.message));
  } else if (!r.history) {
    chat_follow_channel();
    push_notice(fmt::format("not sent: {}", r.message));
    restore_text = std::exchange(sent_text, std::nullopt);
    if (auto reply = std::exchange(sent_reply, std::nullopt)) {
      TextChat* chat = find_chat(reply->first);
      // The channel may be gone by now, and a reply draft started in the meantime is kept over the
      // old one.
      if (chat && !chat->reply) chat->reply = std::move(reply->second);
    }
  } else {
    const std::string text = fmt::format("could not load messages: {}", r.message);
    // The refusal is matched to the chat that has waited longest, the one with the lowest
    // `awaiting` other than 0. With values 5, 0 and 3, the chat with 3 gets it.
    std::optional<std::uint32_t> oldest;
    std::uint64_t lowest = 0;
    for (const auto& [id, chat] : text_chats) {
      if (chat.awaiting != 0 && (lowest == 0 || chat.awaiting < lowest)) {
        lowest = chat.awaiting;
        oldest = id;
      }
    }
    if (oldest) {
      TextChat& chat = text_chats[*oldest];
      chat.awaiting = 0;
      // Lets the channel be loaded again the next time it is opened. The stored jump is dropped,
      // as its page will not come.
      chat.opened = false;
      chat.jump_after_load.reset();
      chat.push(ChatLine::notice(text));
      if (text_channel == oldest) chat_seq += 1;
      return;
    }
    chat_follow_channel();
    call_chat_loading = false;
    // No first page was awaited, so the refusal is for paging or for a jump. Which chat asked is
    // not worked out; the flags are cleared in all of them, or the one concerned could not ask
    // again.
    for (auto& [id, chat] : text_chats) {
      chat.loading_older = false;
      chat.loading_newer = false;
      chat.around.reset();
    }
    push_notice(text);
  }
}

}  // namespace dovrin::appcore
