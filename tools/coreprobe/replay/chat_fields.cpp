/*
 * Writes the chat side of an `AppState` as JSON: text chats, the call chat, pins, notifications,
 * read marks, typing and the texts and replies kept after sending. Each function outside the
 * unnamed namespace writes one complete JSON value and leaves the state unchanged. Text chats,
 * pins and the call chat pass their messages through `write_lines` to `write_line`, so a change to
 * a message's form shows in all three. Records with many members are objects written from rows of
 * names, while small groups are arrays whose meaning lies in position, so reordering either
 * changes the output.
 */
#include <utility>

#include "tools/coreprobe/replay/forms.h"
#include "tools/coreprobe/replay/state_writers.h"

namespace dovrin::coreprobe {
namespace {

using appcore::AppState;
using appcore::ChatLine;
using appcore::TextChat;
using json::Writer;

// The members written as they are; files, previews, the reply and the reactions have forms of their own.
constexpr auto kLineHead =
    std::tuple{named("id", &ChatLine::id),         named("from", &ChatLine::from), named("avatar", &ChatLine::avatar),
               named("person", &ChatLine::person), named("mine", &ChatLine::mine), named("text", &ChatLine::text),
               named("ts_ms", &ChatLine::ts_ms)};
// Separate from the head because `write_line` puts files, previews, the reply and the reactions
// between the two. The order in the row is the order in the output.
constexpr auto kLineTail = std::tuple{named("mentions_me", &ChatLine::mentions_me), named("edited", &ChatLine::edited),
                                      named("deleted", &ChatLine::deleted), named("pinned", &ChatLine::pinned)};
constexpr auto kPinsTail = std::tuple{named("error", &appcore::Pins::error), named("loaded", &appcore::Pins::loaded),
                                      named("loading", &appcore::Pins::loading), named("more", &appcore::Pins::more)};
// `write_members` hands each member to `write_arg`, which picks the form by the member's type, so
// an optional comes out as null or its value.
constexpr auto kChatTail = std::tuple{
    named("unread", &TextChat::unread),
    named("mentions", &TextChat::mentions),
    named("last_read", &TextChat::last_read),
    named("divider", &TextChat::divider),
    named("awaiting", &TextChat::awaiting),
    named("opened", &TextChat::opened),
    named("newer", &TextChat::newer),
    named("more", &TextChat::more),
    named("loading_older", &TextChat::loading_older),
    named("loading_newer", &TextChat::loading_newer),
    named("around", &TextChat::around),
    named("manual_unread", &TextChat::manual_unread),
    named("jump_after_load", &TextChat::jump_after_load),
    named("read_known", &TextChat::read_known),
};

// A message always gets the same keys in the same order: without files, previews or reactions
// these are empty arrays, and without a reply the key holds null.
void write_line(Writer& w, const ChatLine& line) {
  w.begin_object();
  write_members(w, line, kLineHead);
  w.key("files");
  w.begin_array();
  // A file is reduced to its id, so a change to its other fields does not show in the output.
  for (const auto& file : line.files) w.unsigned_number(file.id);
  w.end_array();
  w.key("previews");
  w.begin_array();
  // A preview is reduced to its URL in the same way.
  for (const auto& preview : line.previews) w.string(preview.url);
  w.end_array();
  w.key("reply");
  // By position: id, name, snippet, deleted. The draft form in `write_reply_draft` has only the
  // first three, so the two are not interchangeable.
  if (line.reply) {
    w.begin_array();
    w.unsigned_number(line.reply->id);
    w.string(line.reply->name);
    w.string(line.reply->snippet);
    w.boolean(line.reply->deleted);
    w.end_array();
  } else {
    w.null();
  }
  w.key("reactions");
  w.begin_array();
  for (const auto& reaction : line.reactions) {
    // One reaction is [emoji, people, mine], with the form of the people left to `write_arg`.
    w.begin_array();
    w.string(reaction.emoji);
    write_arg(w, reaction.people);
    w.boolean(reaction.mine);
    w.end_array();
  }
  w.end_array();
  write_members(w, line, kLineTail);
  w.end_object();
}

// A template, so that the containers of lines in a chat, its held lines, the pins and the call
// chat need not share one type.
template <typename Lines>
void write_lines(Writer& w, const Lines& lines) {
  w.begin_array();
  for (const auto& line : lines) write_line(w, line);
  w.end_array();
}

// Also nested as the second entry in `write_sent_reply`, so a new field here changes that output
// too.
void write_reply_draft(Writer& w, const appcore::ReplyDraft& reply) {
  w.begin_array();
  w.unsigned_number(reply.id);
  w.string(reply.name);
  w.string(reply.snippet);
  w.end_array();
}

// The ids are a list of their own in `Pins`, written as stored and not derived from the lines
// beside them.
void write_pins(Writer& w, const appcore::Pins& pins) {
  w.begin_object();
  w.key("lines");
  write_lines(w, pins.lines);
  w.key("ids");
  w.begin_array();
  for (auto id : pins.ids) w.unsigned_number(id);
  w.end_array();
  write_members(w, pins, kPinsTail);
  w.end_object();
}

}  // namespace

// A channel for which `find_chat` gives nothing is written as null, which keeps it apart from a
// chat that exists but is empty: that one is an object with empty arrays.
void write_chat(Writer& w, const AppState& state, const StateContext&, std::uint32_t channel) {
  const appcore::TextChat* chat = state.find_chat(channel);
  if (!chat) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("lines");
  write_lines(w, chat->lines);
  w.key("held");
  write_lines(w, chat->held);
  w.key("pins");
  write_pins(w, chat->pins);
  w.key("reply");
  if (chat->reply) {
    write_reply_draft(w, *chat->reply);
  } else {
    w.null();
  }
  w.key("editing");
  // The pair becomes a two-entry array, for example [12, "new text"]; null means that no edit is
  // under way.
  if (chat->editing) {
    w.begin_array();
    w.unsigned_number(chat->editing->first);
    w.string(chat->editing->second);
    w.end_array();
  } else {
    w.null();
  }
  write_members(w, *chat, kChatTail);
  w.end_object();
}

// The call chat lies directly in the state, not under a channel lookup, so this is an object even
// when there are no lines.
void write_call_chat(Writer& w, const AppState& state, const StateContext&) {
  w.begin_object();
  w.key("channel");
  write_arg(w, state.call_chat_channel);
  w.key("lines");
  write_lines(w, state.call_chat);
  w.key("more");
  w.boolean(state.call_chat_more);
  w.key("loading");
  w.boolean(state.call_chat_loading);
  w.key("unseen");
  w.unsigned_number(state.call_chat_unseen);
  w.end_object();
}

void write_text_channel(Writer& w, const AppState& state, const StateContext&) { write_arg(w, state.text_channel); }

void write_counters(Writer& w, const AppState& state, const StateContext&) {
  w.begin_object();
  // A loop over a braced list needs all its elements to be of one type. `std::pair` turns the
  // names, which differ in length, into `const char*`, and the counters must share one integer
  // type; one of another type needs a cast to be added here.
  for (const auto& [name, value] :
       {std::pair{"chat_seq", state.chat_seq}, std::pair{"chat_epoch", state.chat_epoch},
        std::pair{"jump_seq", state.jump_seq}, std::pair{"jump_id", state.jump_id},
        std::pair{"jump_missed", state.jump_missed}, std::pair{"history_seq", state.history_seq}}) {
    w.key(name);
    w.unsigned_number(value);
  }
  w.end_object();
}

void write_notifications(Writer& w, const AppState& state, const StateContext&) {
  w.begin_array();
  for (const auto& n : state.notifications) {
    w.begin_array();
    w.string(n.title);
    w.string(n.body);
    w.unsigned_number(n.channel);
    w.end_array();
  }
  w.end_array();
}

// Each entry is [channel, kind, message id, time], where the map's value pairs the mark with its
// time.
void write_pending_marks(Writer& w, const AppState& state, const StateContext& context) {
  w.begin_array();
  for (const auto& [channel, mark] : state.pending_marks) {
    w.begin_array();
    w.unsigned_number(channel);
    // Every kind other than `Read` comes out as "unread", so a further kind needs its own case
    // here.
    w.string(mark.first.kind == appcore::PendingMark::Kind::Read ? "read" : "unread");
    w.unsigned_number(mark.first.message_id);
    // The context turns the stored time into a plain number.
    w.unsigned_number(context.at_ns(mark.second));
    w.end_array();
  }
  w.end_array();
}

void write_mark_tokens(Writer& w, const AppState& state, const StateContext&) { w.float_number(state.mark_tokens); }

void write_badge(Writer& w, const AppState& state, const StateContext&) { w.unsigned_number(state.dock_badge()); }

void write_notified(Writer& w, const AppState& state, const StateContext&) {
  w.begin_array();
  for (auto channel : state.notified) w.unsigned_number(channel);
  w.end_array();
}

void write_notify_levels(Writer& w, const AppState& state, const StateContext&) {
  w.begin_array();
  for (const auto& [channel, level] : state.notify_levels) {
    w.begin_array();
    w.unsigned_number(channel);
    write_arg(w, level);
    w.end_array();
  }
  w.end_array();
}

// Goes through the state's channel list, so the output follows that list's order and leaves out
// typing in a channel that is not on it. Who is typing is asked for the context's `now`, not for a
// clock read here.
void write_typing(Writer& w, const AppState& state, const StateContext& context) {
  w.begin_array();
  for (const auto& info : state.channels) {
    const std::uint32_t channel = info.id;
    if (!state.typing.has_channel(channel)) continue;
    w.begin_array();
    w.unsigned_number(channel);
    write_arg(w, state.typing.people(channel, context.now));
    w.end_array();
  }
  w.end_array();
}

void write_sent_text(Writer& w, const AppState& state, const StateContext&) { write_arg(w, state.sent_text); }

void write_restore_text(Writer& w, const AppState& state, const StateContext&) { write_arg(w, state.restore_text); }

// Null, or the first part of the pair followed by the draft as a nested array, such as [7, [31,
// "guest", "hello"]].
void write_sent_reply(Writer& w, const AppState& state, const StateContext&) {
  if (!state.sent_reply) {
    w.null();
    return;
  }
  w.begin_array();
  w.unsigned_number(state.sent_reply->first);
  write_reply_draft(w, state.sent_reply->second);
  w.end_array();
}

}  // namespace dovrin::coreprobe
