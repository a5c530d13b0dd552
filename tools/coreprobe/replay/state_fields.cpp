// The replay's state fields: one row per name accepted by --fields, each with the writer of its JSON
// form. A new field is a new writer and a new row at the end of `kFields`.

#include <algorithm>
#include <array>
#include <chrono>

#include "appcore/voice_test/test_flow.h"
#include "tools/args/number.h"
#include "tools/coreprobe/replay/forms.h"
#include "tools/coreprobe/replay/replay.h"
#include "tools/coreprobe/replay/state_writers.h"

namespace dovrin::coreprobe {
namespace {

using appcore::AppState;
using json::Writer;

// An instant at or before the origin comes out as 0, and one 5 seconds after it as 5000000000, the
// same scale as at_ns in the input.
std::uint64_t ns_since(rt::Instant at, const StateContext& context) { return context.at_ns(at); }

// "Idle", "Connected", {"Connecting":{"retrying":..,"attempts":..}} or {"Waiting":{"attempts":..,"at_ns":..}}.
void conn(Writer& w, const AppState& s, const StateContext& context) {
  if (const auto* c = s.conn.get_if<appcore::Conn::Connecting>()) {
    w.begin_object();
    w.key("Connecting");
    w.begin_object();
    w.key("retrying");
    w.boolean(c->retrying);
    w.key("attempts");
    w.unsigned_number(c->attempts);
    w.end_object();
    w.end_object();
  } else if (const auto* wait = s.conn.get_if<appcore::Conn::Waiting>()) {
    w.begin_object();
    w.key("Waiting");
    w.begin_object();
    w.key("attempts");
    w.unsigned_number(wait->attempts);
    w.key("at_ns");
    w.unsigned_number(ns_since(wait->at, context));
    w.end_object();
    w.end_object();
  } else {
    // Connecting and Waiting are handled above, so whatever is not Idle here prints as
    // "Connected"; a further alternative of Conn would need its own branch before this one.
    w.string(s.conn.is<appcore::Conn::Idle>() ? "Idle" : "Connected");
  }
}

void screen(Writer& w, const AppState& s, const StateContext&) { w.string(appcore::screen_text(s.screen)); }
void error(Writer& w, const AppState& s, const StateContext&) { write_arg(w, s.error); }

// The settings in the file's layout, compact.
void settings(Writer& w, const AppState& s, const StateContext&) {
  // Parsing the text and writing the value again leaves the spacing to the writer, whatever layout
  // to_json uses, which matters because each event's output has to stay on one line.
  auto parsed = json::parse(s.settings.to_json());
  // Text that does not parse becomes a default Value, so the key written before it is still
  // followed by a value.
  w.value(parsed ? *parsed : json::Value());
}

// The plain writers ignore the context but keep the parameter, since their addresses must fit
// StateField::write.
void muted(Writer& w, const AppState& s, const StateContext&) { w.boolean(s.muted); }
void deafened(Writer& w, const AppState& s, const StateContext&) { w.boolean(s.deafened); }
void ptt_held(Writer& w, const AppState& s, const StateContext&) { w.boolean(s.ptt_held); }
void stale(Writer& w, const AppState& s, const StateContext&) { w.boolean(s.stale); }
void autoconnecting(Writer& w, const AppState& s, const StateContext&) { w.boolean(s.autoconnecting); }
void me(Writer& w, const AppState& s, const StateContext&) { write_arg(w, s.me); }
void me_person(Writer& w, const AppState& s, const StateContext&) { write_arg(w, s.me_person); }
void voice_channel(Writer& w, const AppState& s, const StateContext&) { write_arg(w, s.voice_channel); }
void last_voice_channel(Writer& w, const AppState& s, const StateContext&) { write_arg(w, s.last_voice_channel); }
void cued_channel(Writer& w, const AppState& s, const StateContext&) { write_arg(w, s.cued_channel); }
void channels(Writer& w, const AppState& s, const StateContext&) { write_arg(w, s.channels); }

// The users in id order.
void users(Writer& w, const AppState& s, const StateContext&) {
  w.begin_array();
  for (const auto& [id, user] : s.users) write_arg(w, user);
  w.end_array();
}

// With nobody speaking this is an empty array, not null.
void speaking(Writer& w, const AppState& s, const StateContext&) {
  w.begin_array();
  for (auto id : s.speaking) w.unsigned_number(id);
  w.end_array();
}

// null, or {"invite":{"address","name","token","server_name"},"leaves":..,"seq":..}.
void invite(Writer& w, const AppState& s, const StateContext&) {
  // The caller has already written the key, so a value must be written before returning.
  if (!s.invite) {
    w.null();
    return;
  }
  using appcore::Invite;
  w.begin_object();
  w.key("invite");
  write_object(w, s.invite->invite,
               std::tuple{named("address", &Invite::address), named("name", &Invite::name),
                          named("token", &Invite::token), named("server_name", &Invite::server_name)});
  w.key("leaves");
  write_arg(w, s.invite->leaves);
  w.key("seq");
  w.unsigned_number(s.invite->seq);
  w.end_object();
}

// The values last sent to the voice session; null where unknown. voice_activity: null when unknown,
// else {"threshold_db": dB or null for none}; mic_test: the last SetMicTest, {"on":false,...} when off.
void sent(Writer& w, const AppState& s, const StateContext&) {
  w.begin_object();
  w.key("gate");
  if (s.sent_gate) {
    write_object(w, *s.sent_gate,
                 std::tuple{named("muted", &AppState::Gate::muted), named("open", &AppState::Gate::open)});
  } else {
    w.null();
  }
  w.key("deafened");
  write_arg(w, s.sent_deafened);
  w.key("voice_state");
  if (s.sent_voice_state) {
    write_object(
        w, *s.sent_voice_state,
        std::tuple{named("muted", &AppState::VoiceState::muted), named("deafened", &AppState::VoiceState::deafened)});
  } else {
    w.null();
  }
  w.key("voice_activity");
  if (s.sent_voice_activity) {
    // The object keeps two cases apart that would both print as null: nothing known to be sent,
    // and a sent value that holds no threshold.
    w.begin_object();
    w.key("threshold_db");
    write_arg(w, *s.sent_voice_activity);
    w.end_object();
  } else {
    w.null();
  }
  w.key("mic_test");
  w.begin_object();
  w.key("on");
  // One optional bool supplies both members: empty gives on false and hear false, a held false
  // gives on true and hear false, and a held true gives true for both.
  w.boolean(s.sent_mic_test.has_value());
  w.key("hear");
  w.boolean(s.sent_mic_test.value_or(false));
  w.end_object();
  w.end_object();
}

// {"until_ns": N or null, "hear": ..}.
void mic_test(Writer& w, const AppState& s, const StateContext& context) {
  w.begin_object();
  w.key("until_ns");
  // null means no end is set; an end at or before the origin prints 0 instead.
  if (s.mic_test_until) {
    w.unsigned_number(ns_since(*s.mic_test_until, context));
  } else {
    w.null();
  }
  w.key("hear");
  w.boolean(s.mic_test_hear);
  w.end_object();
}

// The voice-test flow's phase as [name, fields...]: ["Recording", samples, level_db], ["Processing",
// progress], ["Failed", error], or the bare name; null without a flow.
void test_phase(Writer& w, const AppState&, const StateContext& context) {
  if (!context.test) return w.null();
  using P = appcore::voice_test::Phase;
  const P& phase = context.test->phase;
  // The array is opened for every phase, so one without fields is an array of one name, such as
  // ["Idle"], and readers can always take the first item as the name.
  w.begin_array();
  if (const auto* r = phase.get_if<P::Recording>()) {
    w.string("Recording");
    write_arg(w, r->samples);
    write_arg(w, r->level_db);
  } else if (const auto* p = phase.get_if<P::Processing>()) {
    w.string("Processing");
    write_arg(w, p->progress);
  } else if (const auto* f = phase.get_if<P::Failed>()) {
    w.string("Failed");
    w.string(f->error);
  } else {
    w.string(phase.is<P::Idle>() ? "Idle" : phase.is<P::Listening>() ? "Listening" : "Revealed");
  }
  w.end_array();
}

// Each row sets exactly one of the two writer pointers, and both the lookup and ChosenField::write
// rely on that. "chat" is the row with write_for, so it needs an id. The order here is what
// state_fields shows, and default_state_fields expects conn, screen and error to be present.
constexpr std::array kFields = {
    StateField{"conn", &conn},
    StateField{"screen", &screen},
    StateField{"error", &error},
    StateField{"settings", &settings},
    StateField{"muted", &muted},
    StateField{"deafened", &deafened},
    StateField{"ptt_held", &ptt_held},
    StateField{"stale", &stale},
    StateField{"autoconnecting", &autoconnecting},
    StateField{"me", &me},
    StateField{"me_person", &me_person},
    StateField{"voice_channel", &voice_channel},
    StateField{"last_voice_channel", &last_voice_channel},
    StateField{"cued_channel", &cued_channel},
    StateField{"channels", &channels},
    StateField{"users", &users},
    StateField{"speaking", &speaking},
    StateField{"invite", &invite},
    StateField{"sent", &sent},
    StateField{"mic_test", &mic_test},
    StateField{"search", &write_search},
    StateField{"text_channel", &write_text_channel},
    StateField{"chat", nullptr, &write_chat},
    StateField{"call_chat", &write_call_chat},
    StateField{"counters", &write_counters},
    StateField{"notifications", &write_notifications},
    StateField{"pending_marks", &write_pending_marks},
    StateField{"mark_tokens", &write_mark_tokens},
    StateField{"badge", &write_badge},
    StateField{"notified", &write_notified},
    StateField{"notify_levels", &write_notify_levels},
    StateField{"typing", &write_typing},
    StateField{"sent_text", &write_sent_text},
    StateField{"restore_text", &write_restore_text},
    StateField{"sent_reply", &write_sent_reply},
    StateField{"test_phase", &test_phase},
};

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole run.
std::span<const StateField> state_fields() { return kFields; }

// field must point at a row, as it does in anything find_state_field returns; a default-made
// ChosenField holds null and cannot be written. The key is the full chosen name, so "chat:7" and
// "chat:8" stay distinct in one object.
void ChosenField::write(Writer& w, const AppState& state, const StateContext& context) const {
  w.key(key);
  if (field->write_for) {
    field->write_for(w, state, context, id);
  } else {
    field->write(w, state, context);
  }
}

// Splits at the first colon: "chat:7" gives base "chat" and id 7. Without a colon, substr takes
// the whole name and id stays 0.
std::optional<ChosenField> find_state_field(std::string_view name) {
  const std::size_t colon = name.find(':');
  const std::string_view base = name.substr(0, colon);
  std::uint32_t id = 0;
  // The npos test comes first because npos + 1 wraps to 0 and would hand the whole name to the
  // number parser.
  if (colon != std::string_view::npos && !tools::parse_number(name.substr(colon + 1), id)) return std::nullopt;
  const auto it = std::ranges::find_if(kFields, [&](const StateField& f) {
    // The name must match, and a colon must be present exactly when the row takes an id, so both
    // "chat" and "muted:7" find nothing.
    return f.name == base && (colon == std::string_view::npos) == (f.write_for == nullptr);
  });
  if (it == kFields.end()) return std::nullopt;
  // The name is copied because the argument is only a view, while the row can be kept by address
  // since the table is never destroyed during the run.
  return ChosenField{std::string(name), &*it, id};
}

// One bad name rejects the whole list. Repeated names are kept, so "conn,conn" prints that key
// twice.
std::optional<std::vector<ChosenField>> find_state_fields(std::string_view list) {
  std::vector<ChosenField> fields;
  // The bound includes size() so that an empty last name is still looked up and refused, as in
  // "conn," or an empty list. For "conn,chat:7" the comma is at 4 and the next start is 5; then
  // the missing comma is clipped to 11, start becomes 12 and the loop ends.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    auto field = find_state_field(list.substr(start, comma - start));
    if (!field) return std::nullopt;
    fields.push_back(std::move(*field));
    start = comma + 1;
  }
  return fields;
}

// The lookups are dereferenced unchecked, so renaming one of these rows, or making it take an id,
// must be matched here.
std::vector<ChosenField> default_state_fields() {
  return {*find_state_field("conn"), *find_state_field("screen"), *find_state_field("error")};
}

}  // namespace dovrin::coreprobe
