#pragma once
// Writers of the replay's larger state fields, each kept beside the part of the state it shows; the rows
// that name them are in state_fields.cpp.

#include "appcore/state/app_state.h"
#include "proto/json.h"
#include "tools/coreprobe/replay/replay.h"

namespace dovrin::coreprobe {

// The message search: {"query", "seq", "pending", "results", "more", "error", "tokens", "in_flight"}.
// pending: null, "first" or the id the page goes below; results: [channel, id] each; in_flight:
// [seq, query, page] each, oldest first, page as in pending.
void write_search(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);

// The text chat (chat_fields.cpp). A chat line is an object of its fields with files by id, previews by
// url, reply as [id, name, snippet, deleted] and reactions as [emoji, people, mine].

// "chat:ID": that channel's window (null when it has none), its members in the record's order.
void write_chat(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context,
                std::uint32_t channel);
// {"channel", "lines", "more", "loading", "unseen"}.
void write_call_chat(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
// The open text channel or null.
void write_text_channel(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
// {"chat_seq", "chat_epoch", "jump_seq", "jump_id", "jump_missed", "history_seq"}.
void write_counters(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
// [title, body, channel] each, oldest first.
void write_notifications(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
// [channel, "read"|"unread", message id, due at_ns] each, in channel order.
void write_pending_marks(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
void write_mark_tokens(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
// The dock badge's number.
void write_badge(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
// The channels with a notification since they were last read.
void write_notified(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
// [channel, level] each, for the channels not at the default.
void write_notify_levels(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
// [channel, [person...]] each, in the server's channel order: who types where at the line's instant.
void write_typing(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
void write_sent_text(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
void write_restore_text(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);
// null or [channel, [id, name, snippet]].
void write_sent_reply(proto::json::Writer& w, const appcore::AppState& state, const StateContext& context);

}  // namespace dovrin::coreprobe
