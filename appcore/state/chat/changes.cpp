// Changes the server reports to messages already shown: edits, deletions, reactions and pins.

#include <algorithm>

#include "appcore/state/app_state.h"
#include "proto/text_rules.h"

namespace dovrin::appcore {
namespace {

// The first line of `lines` with `id` that is not deleted, or null.
ChatLine* live_with_id(std::deque<ChatLine>& lines, std::uint64_t id) {
  const auto it = std::ranges::find_if(lines, [&](const ChatLine& l) { return l.id == id && !l.deleted; });
  return it == lines.end() ? nullptr : &*it;
}

// The same in the window, else in its held lines.
ChatLine* live_with_id(TextChat& chat, std::uint64_t id) {
  if (ChatLine* l = live_with_id(chat.lines, id)) return l;
  return live_with_id(chat.held, id);
}

// Keeps the id, author and time, so the line holds its place in the chat and can still be found by
// id. What the message said or carried is emptied, and it no longer counts as pinned or as a
// mention.
void tombstone(ChatLine& line) {
  line.deleted = true;
  line.text.clear();
  line.files.clear();
  line.previews.clear();
  line.reactions.clear();
  line.reply.reset();
  line.mentions_me = false;
  line.pinned = false;
}

}  // namespace

// Updates the pinned copy, the quotes in replies and then the message itself. The first two are
// done even when the message is outside the loaded lines.
void AppState::apply_edited(std::uint32_t channel, std::uint64_t id, std::string text,
                            const std::vector<std::uint32_t>& ids, bool all, rt::Instant now) {
  TextChat* chat = find_chat(channel);
  if (!chat) return;
  // Made before `text` is moved into the line at the end.
  const std::string snippet = proto::control::reply_snippet(text);
  if (const auto pin = std::ranges::find(chat->pins.lines, id, &ChatLine::id); pin != chat->pins.lines.end()) {
    pin->edit(text);
  }
  for (auto* lines : {&chat->lines, &chat->held}) {
    for (auto& l : *lines) {
      if (l.reply && l.reply->id == id && !l.reply->deleted) l.reply->snippet = snippet;
    }
  }
  // Id 0 does not name a message, so no line is looked up by it.
  if (id == 0) return;
  ChatLine* line = live_with_id(*chat, id);
  if (!line) return;
  const bool was = line->mentions_me;
  // A reply to the user stays a mention after an edit, whether or not the new text names anyone.
  const bool now_mention = mentions(me_person, line->mine, ids, all) ||
                           (me_person && !line->mine && line->reply && line->reply->person == me_person);
  line->edit(std::move(text));
  line->mentions_me = now_mention;
  // Notifies just when the edit turns the line into a mention. An edit that adds the user's name
  // notifies; a second edit that keeps it does not.
  if (now_mention && !was && !line->mine) {
    if (auto n = notification_for(channel, false, false, *line, now)) queue_notification(std::move(*n), now);
  }
}

void AppState::apply_deleted(std::uint32_t channel, std::uint64_t id) {
  TextChat* chat = find_chat(channel);
  if (!chat) return;
  // A pinned message is held either as a line or as a bare id, so both places are cleared.
  std::erase_if(chat->pins.lines, [&](const ChatLine& l) { return l.id == id; });
  chat->pins.ids.erase(id);
  for (auto* lines : {&chat->lines, &chat->held}) {
    for (auto& l : *lines) {
      // The check for 0 keeps lines without a message id from being emptied together.
      if (id != 0 && l.id == id) tombstone(l);
      if (l.reply && l.reply->id == id) {
        l.reply->deleted = true;
        l.reply->name.clear();
        l.reply->snippet.clear();
      }
    }
  }
  // Drafts that edit or answer the deleted message are dropped, as there is nothing left for them
  // to refer to.
  if (chat->editing && chat->editing->first == id) chat->editing.reset();
  if (chat->reply && chat->reply->id == id) chat->reply.reset();
}

void AppState::apply_reaction(std::uint32_t channel, std::uint64_t id, std::string_view emoji, std::uint32_t person,
                              bool on) {
  TextChat* chat = find_chat(channel);
  if (!chat || id == 0) return;
  // The pinned line is a separate copy, so the reaction is applied to it as well.
  if (ChatLine* line = live_with_id(*chat, id)) line->react(emoji, person, on, me_person);
  const auto pin = std::ranges::find_if(chat->pins.lines, [&](const ChatLine& l) { return l.id == id && !l.deleted; });
  if (pin != chat->pins.lines.end()) pin->react(emoji, person, on, me_person);
}

// `pins.lines` holds full copies and `pins.ids` holds pinned messages whose line is not at hand. A
// message should be in one of them, not both, or it would be counted twice.
void AppState::apply_pinned(std::uint32_t channel, std::uint64_t id, bool pinned) {
  TextChat* chat = find_chat(channel);
  if (!chat) return;
  const ChatLine* copy = nullptr;
  for (auto* lines : {&chat->lines, &chat->held}) {
    for (auto& l : *lines) {
      if (l.id != id || !l.from) continue;
      // The flag is set before `copy` is taken into the pins, so the pinned copy carries it too. A
      // deleted line is not marked.
      l.pinned = pinned && !l.deleted;
      copy = &l;
    }
  }
  auto& pins = chat->pins;
  const auto listed = std::ranges::find(pins.lines, id, &ChatLine::id);
  if (!pinned) {
    if (listed != pins.lines.end()) {
      pins.lines.erase(listed);
    } else {
      pins.ids.erase(id);
    }
    return;
  }
  // A repeated pin message must not add the line a second time.
  if (listed != pins.lines.end()) return;
  if (copy && !copy->deleted) {
    pins.ids.erase(id);  // counted once, by its line
    // New pins go to the front. If message 12 is loaded, its line is inserted here; if not, 12
    // goes into `pins.ids`.
    pins.lines.insert(pins.lines.begin(), *copy);
  } else if (id != 0) {
    pins.ids.insert(id);
  }
}

}  // namespace dovrin::appcore
