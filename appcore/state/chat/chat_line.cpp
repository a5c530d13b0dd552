/*
 * Builds chat lines from history entries and applies later edits and reactions to them.
 * `history_line` converts a whole entry, using the same reaction conversion that `line_reactions`
 * offers to callers who keep their data. Afterwards `react` and `edit` change the line in place.
 * Whether a line or reaction concerns the user is worked out from an optional person id, which may
 * not be known yet.
 */
#include "appcore/state/chat/chat_line.h"

#include <algorithm>
#include <utility>

namespace dovrin::appcore {

ChatLine ChatLine::notice(std::string text) {
  ChatLine line;
  line.text = std::move(text);
  return line;
}

// Returns whether anything changed: adding a person twice or removing one who is not there gives
// false. A reaction with no people left is removed, so a stored one has at least one person.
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
  // `mine` can change just when the user is the one reacting. A new reaction starts with false and
  // gets its value here.
  if (me == person) {
    for (auto& r : reactions) r.mine = std::ranges::find(r.people, *me) != r.people.end();
  }
  return true;
}

void ChatLine::edit(std::string new_text) {
  // Previews stay just while their address still occurs in the new text. This must run before
  // `new_text` is moved.
  std::erase_if(previews, [&](const proto::control::Preview& p) { return new_text.find(p.url) == std::string::npos; });
  text = std::move(new_text);
  edited = true;
}

bool mentions(std::optional<std::uint32_t> me, bool mine, const std::vector<std::uint32_t>& ids, bool all) {
  if (mine) return false;
  // A mention of everyone counts even while the user's own id is unknown.
  if (all) return true;
  if (!me) return false;
  return std::ranges::find(ids, *me) != ids.end();
}

namespace {

// As line_reactions, taking the emoji and people over instead of copying them.
std::vector<LineReaction> take_reactions(std::vector<proto::control::Reaction>&& reactions,
                                         std::optional<std::uint32_t> me) {
  std::vector<LineReaction> out;
  out.reserve(reactions.size());
  for (auto& r : reactions) {
    // Skips empty reactions, in line with what `react` keeps.
    if (r.people.empty()) continue;
    const bool mine = me && std::ranges::find(r.people, *me) != r.people.end();
    out.push_back(LineReaction{std::move(r.emoji), std::move(r.people), mine});
  }
  return out;
}

}  // namespace

std::vector<LineReaction> line_reactions(const std::vector<proto::control::Reaction>& reactions,
                                         std::optional<std::uint32_t> me) {
  return take_reactions(std::vector(reactions), me);
}

ChatLine history_line(proto::control::ChatEntry entry, std::optional<std::uint32_t> me) {
  ChatLine line;
  line.id = entry.id;
  line.from = std::move(entry.name);
  line.avatar = entry.avatar;
  line.person = entry.person;
  line.mine = entry.mine;
  line.text = std::move(entry.text);
  line.ts_ms = entry.ts_ms;
  line.files = std::move(entry.files);
  line.previews = std::move(entry.previews);
  line.edited = entry.edited_ts.has_value();
  line.deleted = entry.deleted;
  // Without a known user, reactions, pin, mention and reply keep their defaults.
  if (me) {
    const std::uint32_t m = *me;
    line.reactions = take_reactions(std::move(entry.reactions), me);
    line.pinned = entry.pinned;
    // Evaluated before `entry.reply` is moved into the line.
    const bool replies_to_me = entry.reply && entry.reply->person == m;
    line.mentions_me = !entry.mine && (entry.mentions_all ||
                                       std::ranges::find(entry.mentions, m) != entry.mentions.end() || replies_to_me);
    line.reply = std::move(entry.reply);
  }
  return line;
}

}  // namespace dovrin::appcore
