/*
 * Builds chat lines from history entries and keeps them current as reactions and edits arrive.
 * `history_line` is `refill_line` applied to a blank line, so new and reused lines follow the same
 * rules. An empty `me` means our own user id is not known; a line filled that way gets no
 * reactions, reply, pin or mention.
 */
#include "appcore/chat/chat_line.h"

#include <algorithm>
#include <utility>

namespace dovrin::appcore {

ChatLine ChatLine::notice(std::string text) {
  ChatLine line;
  line.text = std::move(text);
  return line;
}

// Returns whether anything changed, so adding a person twice or removing one who is not there
// gives false. A reaction is erased with its last person, so none is left without people.
bool ChatLine::react(std::string_view emoji, std::uint32_t person, bool on, std::optional<std::uint32_t> me) {
  const auto it = std::ranges::find(reactions, emoji, &LineReaction::emoji);
  if (it != reactions.end()) {
    const auto who = std::ranges::find(it->people, person);
    if (on) {
      if (who != it->people.end()) return false;
      it->people.push_back(person);
    } else {
      if (who == it->people.end()) return false;
      it->people.erase(who);
      if (it->people.empty()) reactions.erase(it);
    }
  } else {
    if (!on) return false;
    reactions.push_back(LineReaction{std::string(emoji), {person}, false});
  }
  // An empty `me` equals no person, so `*me` is read only when set. The loop goes over all
  // reactions because `it` may no longer be valid after the erase or the insertion.
  if (me == person) {
    for (auto& r : reactions) r.mine = std::ranges::find(r.people, *me) != r.people.end();
  }
  return true;
}

void ChatLine::edit(std::string new_text) {
  // Drops the previews whose address is gone from the text. This must come before the move below,
  // which empties `new_text`.
  std::erase_if(previews, [&](const proto::control::Preview& p) { return new_text.find(p.url) == std::string::npos; });
  text = std::move(new_text);
  edited = true;
}

// Our own message does not count, even when it addresses all. A message to all counts even while
// `me` is unknown.
bool mentions(std::optional<std::uint32_t> me, bool mine, const std::vector<std::uint32_t>& ids, bool all) {
  if (mine) return false;
  if (all) return true;
  if (!me) return false;
  return std::ranges::find(ids, *me) != ids.end();
}

std::vector<LineReaction> line_reactions(const std::vector<proto::control::Reaction>& reactions,
                                         std::optional<std::uint32_t> me) {
  std::vector<LineReaction> out;
  out.reserve(reactions.size());
  for (const auto& r : reactions) {
    if (r.people.empty()) continue;
    const bool mine = me && std::ranges::find(r.people, *me) != r.people.end();
    out.push_back(LineReaction{r.emoji, r.people, mine});
  }
  return out;
}

ChatLine history_line(proto::control::ChatEntry entry, std::optional<std::uint32_t> me) {
  ChatLine line;
  refill_line(line, entry, me);
  return line;
}

// Swaps strings and lists instead of copying them, so the line's old storage passes to the entry
// and can be used again. Afterwards the entry holds the line's former content and must not be read
// as the message.
void refill_line(ChatLine& line, proto::control::ChatEntry& entry, std::optional<std::uint32_t> me) {
  line.id = entry.id;
  if (line.from) {
    std::swap(*line.from, entry.name);
  } else {
    line.from = std::move(entry.name);
  }
  line.avatar = entry.avatar;
  line.person = entry.person;
  line.mine = entry.mine;
  std::swap(line.text, entry.text);
  line.ts_ms = entry.ts_ms;
  std::swap(line.files, entry.files);
  std::swap(line.previews, entry.previews);
  line.edited = entry.edited_ts.has_value();
  line.deleted = entry.deleted;
  std::size_t kept = 0;
  bool replies_to_me = false;
  if (me) {
    const std::uint32_t m = *me;
    // The line's reaction slots take the entry's emoji and people in turn; its old ones go the other way.
    for (auto& r : entry.reactions) {
      if (r.people.empty()) continue;
      if (kept == line.reactions.size()) {
        if (kept == 0) line.reactions.reserve(entry.reactions.size());
        line.reactions.emplace_back();
      }
      LineReaction& slot = line.reactions[kept++];
      std::swap(slot.emoji, r.emoji);
      std::swap(slot.people, r.people);
      slot.mine = std::ranges::find(slot.people, m) != slot.people.end();
    }
    // Must be read before the swap below, which puts the line's old reply into the entry.
    replies_to_me = entry.reply && entry.reply->person == m;
    std::swap(line.reply, entry.reply);
  } else {
    line.reply.reset();
  }
  // Cuts off slots left from the previous content: a line with 3 reactions refilled from an entry
  // with 2 keeps 2.
  line.reactions.resize(kept);
  line.pinned = me && entry.pinned;
  // A reply to our own message counts as a mention. Unlike in `mentions`, a message to all does
  // not count while `me` is unknown.
  line.mentions_me =
      me && !entry.mine &&
      (entry.mentions_all || std::ranges::find(entry.mentions, *me) != entry.mentions.end() || replies_to_me);
}

}  // namespace dovrin::appcore
