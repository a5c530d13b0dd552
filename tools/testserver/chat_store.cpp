/*
 * Keeps chat messages in memory, one list per channel, and turns them into the entries, pages,
 * search results and unread counts that clients receive. Ids come from one counter shared by the
 * channels and messages are appended, so each list stays sorted by id; lookups and paging rely on
 * that by searching binarily. Pages and pin lists hold pointers into these lists, so they must be
 * used, usually through entries(), before another message is added to that channel. A deleted
 * message keeps its place in the list, and each reader decides what remains visible of it.
 */
#include "tools/testserver/chat_store.h"

#include <algorithm>
#include <cctype>

#include "proto/text_rules.h"

namespace dovrin::testserver {
namespace control = proto::control;

// Collects the "<@...>" marks of a text: "<@all>" sets a flag, "<@12>" adds person 12 if known.
// People are listed once, in order of first mention. Anything else between the brackets is passed
// over up to its ">", so in "<@x <@7>" the 7 is not found, being part of the skipped text.
Mentions parse_mentions(const std::string& text, const std::set<std::uint32_t>& known) {
  Mentions out;
  std::size_t pos = 0;
  while ((pos = text.find("<@", pos)) != std::string::npos) {
    const std::size_t close = text.find('>', pos + 2);
    if (close == std::string::npos) break;
    const std::string inner = text.substr(pos + 2, close - pos - 2);
    if (inner == "all") {
      out.all = true;
    } else if (!inner.empty() && inner.size() <= 10 &&
               std::all_of(inner.begin(), inner.end(), [](unsigned char c) { return std::isdigit(c); })) {
      // At most ten digits reach this point, so stoull cannot overflow. They can still exceed 32
      // bits, as 9999999999 does, hence the range check before the cast.
      const unsigned long long id = std::stoull(inner);
      if (id <= 0xffffffffULL && known.contains(static_cast<std::uint32_t>(id)) &&
          std::find(out.people.begin(), out.people.end(), static_cast<std::uint32_t>(id)) == out.people.end()) {
        out.people.push_back(static_cast<std::uint32_t>(id));
      }
    }
    pos = close + 1;
  }
  return out;
}

// Overwrites whatever id the message came with. The reference returned points into the channel's
// vector, so a later add to the same channel may invalidate it.
StoredMessage& ChatStore::add(StoredMessage message) {
  message.id = next_id_++;
  auto& list = channels_[message.channel_id];
  list.push_back(std::move(message));
  return list.back();
}

// Casting const away is sound because this overload is called only on a store that is itself not
// const.
StoredMessage* ChatStore::find(std::uint32_t channel_id, std::uint64_t id) {
  return const_cast<StoredMessage*>(static_cast<const ChatStore*>(this)->find(channel_id, id));
}

const StoredMessage* ChatStore::find(std::uint32_t channel_id, std::uint64_t id) const {
  auto it = channels_.find(channel_id);
  if (it == channels_.end()) return nullptr;
  const auto& list = it->second;
  // lower_bound gives the first id not below the wanted one, so equality must still be checked.
  // Deleted messages are found too.
  auto m =
      std::lower_bound(list.begin(), list.end(), id, [](const StoredMessage& s, std::uint64_t v) { return s.id < v; });
  return (m != list.end() && m->id == id) ? &*m : nullptr;
}

std::uint64_t ChatStore::last_id(std::uint32_t channel_id) const {
  auto it = channels_.find(channel_id);
  return (it == channels_.end() || it->second.empty()) ? 0 : it->second.back().id;
}

// Built from the target as it is now, so a reply shows later edits and loses its snippet once the
// target is deleted. Only the given channel is searched.
std::optional<control::ReplyRef> ChatStore::reply_ref(std::uint32_t channel_id, std::uint64_t id) const {
  const StoredMessage* target = find(channel_id, id);
  if (target == nullptr) return std::nullopt;
  return control::ReplyRef{.id = target->id,
                           .person = target->person,
                           .name = target->name,
                           .snippet = target->deleted ? std::string() : control::reply_snippet(target->text),
                           .deleted = target->deleted};
}

control::ChatEntry ChatStore::entry(const StoredMessage& m, std::optional<std::uint32_t> viewer) const {
  control::ChatEntry e;
  e.id = m.id;
  e.name = m.name;
  e.avatar = m.avatar;
  e.ts_ms = m.ts_ms;
  // Without a viewer no entry is marked as the reader's own.
  e.mine = viewer.has_value() && m.person == viewer;
  e.deleted = m.deleted;
  e.pinned = m.pinned;
  e.person = m.person;
  e.edited_ts = m.edited_ts;
  // Of a deleted message only the outline goes out: id, author, times and flags. Its content
  // fields stay at their defaults.
  if (!m.deleted) {
    e.text = m.text;
    e.previews = m.previews;
    e.files = m.files;
    e.mentions = m.mentions;
    e.mentions_all = m.mentions_all;
    e.reactions = m.reactions;
    if (m.reply_to) e.reply = reply_ref(m.channel_id, *m.reply_to);
  }
  return e;
}

std::vector<control::ChatEntry> ChatStore::entries(const std::vector<const StoredMessage*>& messages,
                                                   std::optional<std::uint32_t> viewer) const {
  std::vector<control::ChatEntry> out;
  out.reserve(messages.size());
  for (const StoredMessage* m : messages) out.push_back(entry(*m, viewer));
  return out;
}

namespace {
const std::vector<StoredMessage>& list_of(const std::map<std::uint32_t, std::vector<StoredMessage>>& channels,
                                          std::uint32_t channel_id) {
  // Static, so that an unknown channel can also be answered by reference; callers keep pointers
  // into the list.
  static const std::vector<StoredMessage> empty;
  auto it = channels.find(channel_id);
  return it == channels.end() ? empty : it->second;
}

// The messages of `list` with index in [first, last), as a page.
ChatStore::Page slice(const std::vector<StoredMessage>& list, std::size_t first, std::size_t last) {
  ChatStore::Page page;
  for (std::size_t i = first; i < last; ++i) page.messages.push_back(&list[i]);
  // "more" tells of older messages before the page, "newer" of later ones after it. For [70, 100)
  // of 120 messages both are true.
  page.more = first > 0;
  page.newer = last < list.size();
  return page;
}

// Equals the list's size when every id is smaller, so it serves as an end index as well.
std::size_t index_of_first_at_least(const std::vector<StoredMessage>& list, std::uint64_t id) {
  return static_cast<std::size_t>(
      std::lower_bound(list.begin(), list.end(), id, [](const StoredMessage& s, std::uint64_t v) { return s.id < v; }) -
      list.begin());
}

// Works byte by byte and keeps the length, so positions found in the result also fit the original
// text.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The query's words, cleaned and lower-cased, split at spaces.
std::vector<std::string> search_words(std::string_view query) {
  std::vector<std::string> words;
  const std::string cleaned = lower_ascii(control::clean_search(query));
  std::size_t start = 0;
  while (start < cleaned.size()) {
    std::size_t end = cleaned.find(' ', start);
    if (end == std::string::npos) end = cleaned.size();
    // Skips empty pieces; word_highlights would never finish on an empty word.
    if (end > start) words.push_back(cleaned.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Whether a message passes the query's filters (page, author, time and what it has); the words
// are matched apart.
bool passes_filters(const StoredMessage& m, const control::client::Search& q) {
  if (m.deleted) return false;
  // The bounds are exclusive: a message at exactly page_before, before or after is left out.
  // Passing the last hit's id as page_before thus continues with the next older one.
  if (q.page_before && m.id >= *q.page_before) return false;
  if (q.from && m.person != q.from) return false;
  if (q.before && m.ts_ms >= *q.before) return false;
  if (q.after && m.ts_ms <= *q.after) return false;
  if (!q.has) return true;
  if (*q.has == control::SearchHas::File) return !m.files.empty();
  if (*q.has == control::SearchHas::Link) {
    return m.text.find("http://") != std::string::npos || m.text.find("https://") != std::string::npos;
  }
  return !m.mentions.empty() || m.mentions_all;
}

// Where every word stands in `text` (lower-cased), each occurrence a [start, end) pair in order;
// none when a word is missing.
std::optional<std::vector<proto::members::Pair>> word_highlights(const std::string& text,
                                                                 const std::vector<std::string>& words) {
  // No words give an empty list rather than none, so a search by filters alone matches every
  // message that passed them.
  std::vector<proto::members::Pair> highlights;
  for (const auto& w : words) {
    std::size_t at = text.find(w);
    if (at == std::string::npos) return std::nullopt;
    while (at != std::string::npos) {
      highlights.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + w.size())});
      // Goes on after the whole match, so occurrences of one word don't overlap: "aa" in "aaaa"
      // gives [0, 2) and [2, 4). Different words may still overlap.
      at = text.find(w, at + w.size());
    }
  }
  std::sort(highlights.begin(), highlights.end());
  return highlights;
}
}  // namespace

ChatStore::Page ChatStore::newest(std::uint32_t channel_id, std::size_t limit) const {
  const auto& list = list_of(channels_, channel_id);
  // The comparison keeps the unsigned subtraction from wrapping when the channel has fewer
  // messages than the limit.
  return slice(list, list.size() > limit ? list.size() - limit : 0, list.size());
}

ChatStore::Page ChatStore::before(std::uint32_t channel_id, std::uint64_t before_id, std::size_t limit) const {
  const auto& list = list_of(channels_, channel_id);
  // The message before_id itself is excluded, and it need not exist.
  const std::size_t end = index_of_first_at_least(list, before_id);
  return slice(list, end > limit ? end - limit : 0, end);
}

ChatStore::Page ChatStore::after(std::uint32_t channel_id, std::uint64_t after_id, std::size_t limit) const {
  const auto& list = list_of(channels_, channel_id);
  // The first id of at least after_id + 1 is the first one beyond after_id.
  const std::size_t first = index_of_first_at_least(list, after_id + 1);
  return slice(list, first, std::min(list.size(), first + limit));
}

ChatStore::Page ChatStore::around(std::uint32_t channel_id, std::uint64_t id, std::size_t half) const {
  const auto& list = list_of(channels_, channel_id);
  const std::size_t at = index_of_first_at_least(list, id);
  const std::size_t first = at > half ? at - half : 0;
  // A found message is added to the half on each side. With ids 3, 5, 8, 9 and half 1, asking for
  // 5 gives 3, 5, 8; asking for the absent 6 gives its neighbours 5 and 8.
  const bool found = at < list.size() && list[at].id == id;
  const std::size_t last = std::min(list.size(), at + (found ? 1 : 0) + half);
  return slice(list, first, last);
}

std::vector<const StoredMessage*> ChatStore::pinned(std::uint32_t channel_id) const {
  std::vector<const StoredMessage*> out;
  for (const auto& m : list_of(channels_, channel_id)) {
    if (m.pinned && !m.deleted) out.push_back(&m);
  }
  // The list runs by message id, so the order follows when messages were added, not when they were
  // pinned.
  std::reverse(out.begin(), out.end());  // newest pin first
  return out;
}

ChatStore::SearchPage ChatStore::search(const control::client::Search& q, const std::set<std::uint32_t>& searchable,
                                        std::optional<std::uint32_t> viewer, std::size_t page_size) const {
  const std::vector<std::string> words = search_words(q.query);
  // Newest first across channels: walk every searchable channel and merge by id.
  std::vector<const StoredMessage*> candidates;
  for (std::uint32_t channel : searchable) {
    if (q.channel_id && *q.channel_id != channel) continue;
    for (const auto& m : list_of(channels_, channel)) {
      if (passes_filters(m, q)) candidates.push_back(&m);
    }
  }
  // Ids are unique across channels, so this order has no ties.
  std::sort(candidates.begin(), candidates.end(), [](auto* a, auto* b) { return a->id > b->id; });
  SearchPage page;
  for (const StoredMessage* m : candidates) {
    auto highlights = word_highlights(lower_ascii(m->text), words);
    if (!highlights) continue;
    // Tested only once a further match is in hand, so "more" stays false when the matches exactly
    // fill the page.
    if (page.hits.size() == page_size) {
      page.more = true;
      break;
    }
    page.hits.push_back({.channel_id = m->channel_id,
                         .person = m->person,
                         .entry = entry(*m, viewer),
                         .highlights = std::move(*highlights)});
  }
  return page;
}

// A person counts as mentioned by "all", by name, or by a reply to a message of theirs, even one
// since deleted. Their own messages never count.
bool ChatStore::mentions_person(const StoredMessage& m, std::uint32_t person) const {
  if (m.person == person || m.deleted) return false;
  if (m.mentions_all) return true;
  if (std::find(m.mentions.begin(), m.mentions.end(), person) != m.mentions.end()) return true;
  if (m.reply_to) {
    const StoredMessage* target = find(m.channel_id, *m.reply_to);
    if (target != nullptr && target->person == person) return true;
  }
  return false;
}

control::ReadState ChatStore::read_state(std::uint32_t channel_id, std::uint32_t person,
                                         std::uint64_t last_read_id) const {
  control::ReadState state{.channel_id = channel_id, .last_read_id = last_read_id, .unread = 0, .mentions = 0};
  for (const auto& m : list_of(channels_, channel_id)) {
    // With last_read_id 10, an own message 11, a deleted 12, a reply to the person 13 and a plain
    // 14 give unread 2 and mentions 1.
    if (m.id <= last_read_id || m.deleted || m.person == person) continue;
    ++state.unread;
    if (mentions_person(m, person)) ++state.mentions;
  }
  return state;
}

}  // namespace dovrin::testserver
