/*
 * Builds the chat part of the View from the application state. chat_view converts one line and is
 * used for the shown chat, the pins and the search results alike, so a message looks the same in
 * all three. chat_page fills the members that exist for any chat first, then stops unless a text
 * channel is open and its chat is found. Only quoted replies and the mine flag of a quote consult
 * the people and our own person id.
 */
#include "desktop/view/chat_view.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace dovrin::view {

namespace {

using appcore::AppState;
using appcore::ChatLine;

// The quoted message: the author's current name and avatar when the quote names a person still known.
ReplyView reply_view(const AppState& state, const proto::control::ReplyRef& ref) {
  ReplyView v;
  v.id = ref.id;
  v.name = ref.name;
  v.snippet = ref.snippet;
  v.deleted = ref.deleted;
  if (ref.person) {
    const auto person = std::ranges::find(state.people, *ref.person, &proto::control::PersonInfo::id);
    if (person != state.people.end()) {
      v.name = person->name;
      v.avatar = person->avatar;
    }
    // Both sides are optional, but ref.person is set here, so an unknown person of our own gives
    // false.
    v.mine = state.me_person == ref.person;
  }
  return v;
}

// A template because the lines may come in different containers; it needs size() and iteration.
template <typename Lines>
std::vector<ChatView> chat_views(const AppState& state, const Lines& lines) {
  std::vector<ChatView> out;
  out.reserve(lines.size());
  for (const auto& line : lines) out.push_back(chat_view(state, line));
  return out;
}

PinsView pins_view(const AppState& state, const appcore::Pins& pins) {
  PinsView v;
  v.messages = chat_views(state, pins.lines);
  v.count = pins.count();
  v.loaded = pins.loaded;
  v.loading = pins.loading;
  v.more = pins.more;
  v.error = pins.error;
  return v;
}

}  // namespace

// Copies the line's own values; a missing reply leaves v.reply unset.
ChatView chat_view(const AppState& state, const ChatLine& line) {
  ChatView v;
  v.id = line.id;
  v.from = line.from;
  v.avatar = line.avatar;
  v.person = line.person;
  v.mine = line.mine;
  v.previews.reserve(line.previews.size());
  for (const auto& p : line.previews) {
    v.previews.push_back(PreviewView{
        .url = p.url, .title = p.title, .description = p.description, .site_name = p.site_name, .image = p.image});
  }
  v.files.reserve(line.files.size());
  for (const auto& f : line.files)
    v.files.push_back(FileView{.id = f.id, .name = f.name, .size = f.size, .mime = f.mime});
  v.text = line.text;
  v.ts_ms = line.ts_ms;
  v.mentions_me = line.mentions_me;
  if (line.reply) v.reply = reply_view(state, *line.reply);
  v.edited = line.edited;
  v.deleted = line.deleted;
  v.reactions.reserve(line.reactions.size());
  for (const auto& r : line.reactions)
    v.reactions.push_back(ReactionView{.emoji = r.emoji, .people = r.people, .mine = r.mine});
  v.pinned = line.pinned;
  return v;
}

// A search counts as open while searches.current is set, even with no results yet.
std::optional<SearchView> search_view(const AppState& state) {
  const appcore::Searches& searches = state.searches;
  if (!searches.current) return std::nullopt;
  const appcore::Search& current = *searches.current;
  SearchView v;
  v.seq = searches.seq;
  v.query = current.query;
  v.channel_id = current.channel_id;
  v.from = current.from;
  v.has = current.has;
  v.before = current.before;
  v.after = current.after;
  v.results.reserve(searches.results.size());
  for (const auto& r : searches.results) {
    v.results.push_back(SearchResultView{
        .channel_id = r.channel_id, .person = r.person, .line = chat_view(state, r.line), .highlights = r.highlights});
  }
  v.more = searches.more;
  // The optional before of the pending request tells a first page from a further one, so loading
  // and loading_more are never both true.
  v.loading = searches.pending && !searches.pending->before;
  v.loading_more = searches.pending && searches.pending->before;
  v.error = searches.error;
  return v;
}

void chat_page(const AppState& state, rt::Instant now, View& v) {
  // shown_chat() decides which lines are shown; the paging flags below come from the same result.
  const AppState::ShownChat shown = state.shown_chat();
  v.chat = chat_views(state, shown.lines);
  v.open_text = state.text_channel;
  if (state.text_channel) v.typing = state.typing.people(*state.text_channel, now);
  // The open text channel has priority; without one the voice channel is the target, and without
  // either it is empty.
  v.chat_target = state.text_channel ? state.text_channel : state.voice_channel;
  v.chat_seq = state.chat_seq;
  v.chat_epoch = state.chat_epoch;
  v.chat_ready = state.chat_history_ready();
  v.call_chat_unseen = state.call_chat_unseen;
  // At kMaxLines lines no older ones are offered, even if shown.more is set.
  v.chat_more = shown.more && shown.lines.size() < appcore::TextChat::kMaxLines;
  v.chat_loading_older = shown.loading_older;
  v.chat_jump = JumpView{.seq = state.jump_seq, .id = state.jump_id};
  v.chat_jump_missed = state.jump_missed;
  v.search = search_view(state);
  const appcore::TextChat* open = state.text_channel ? state.find_chat(*state.text_channel) : nullptr;
  // From here on v is left untouched without an open chat, so the caller has to pass a View whose
  // drafts, newer flags and pins are still at their defaults.
  if (!open) return;
  v.chat_divider = open->divider;
  v.chat_newer = open->newer;
  v.chat_loading_newer = open->loading_newer;
  if (open->reply)
    v.chat_replying = ReplyingView{.id = open->reply->id, .name = open->reply->name, .snippet = open->reply->snippet};
  // The editing pair holds the message id first and the text second.
  if (open->editing) v.chat_editing = EditingView{.id = open->editing->first, .text = open->editing->second};
  v.pins = pins_view(state, open->pins);
}

}  // namespace dovrin::view
