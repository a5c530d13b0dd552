/*
 * Writes a routed action as nested JSON arrays through one Writer that appends to a single string.
 * routed_text opens the outer array, write_routed adds the kind's name, and events and test
 * actions nest a second array with their own name and fields. The write_fields overloads pick the
 * fields by type, so output order follows call order throughout.
 */
#include <array>
#include <string_view>
#include <type_traits>

#include "appcore/event_tables.h"
#include "desktop/view/route.h"
#include "proto/json.h"
#include "proto/members.h"

namespace dovrin::view {

namespace {

using appcore::Event;
using appcore::TestAction;
namespace json = proto::json;
namespace members = proto::members;

// Indexed by the enum's value, so it must keep the same order as the table of that name in
// route.cpp.
constexpr std::array<std::string_view, 3> kTransmitWords{"open", "voiceActivity", "pushToTalk"};

// The comma fold writes the values strictly left to right; an empty pack writes nothing.
template <typename... M>
void fields(json::Writer& w, const M&... values) {
  (members::write_value(w, values, members::Form::Array), ...);
}

// The fields after a core event's or a test action's name: a routed event's in its table's order, a
// form of their own for the kinds below, and none for the rest (kinds without fields, and the events
// the page never routes).
template <typename E>
requires members::RoutedTable<E>
void write_fields(json::Writer& w, const E& e) {
  // Unpacks the table's entries and reads each one's member from `e`, so reordering the table
  // reorders the output.
  std::apply([&](const auto&... f) { fields(w, e.*(f.member)...); }, members::Table<E>::fields);
}

// Takes what has neither a table nor its own overload, so Stop comes out as ["Stop"]. Plain
// overloads win over both templates, but they must be declared above write_event and write_test:
// one declared later would not be found, and its fields would be dropped without an error.
template <typename E>
requires(!members::RoutedTable<E>) void write_fields(json::Writer&, const E&) {}

void write_fields(json::Writer& w, const Event::SetTransmit& e) {
  w.string(kTransmitWords[static_cast<std::size_t>(e.mode)]);
}
void write_fields(json::Writer& w, const Event::SetNotify& e) { fields(w, e.channel_id, e.level); }
void write_fields(json::Writer& w, const Event::SetNs& e) { w.string(appcore::ns_kind_text(e.mode)); }
void write_fields(json::Writer& w, const Event::CameraOn& e) { fields(w, e.device, e.quality); }
void write_fields(json::Writer& w, const Event::Search& e) {
  fields(w, e.query, e.channel_id, e.from, e.has, e.before, e.after);
}

void write_fields(json::Writer& w, const Event::SetNotifyPause& e) {
  // Until becomes an object, for example {"until":1700}. Off is tested by name, and any other
  // alternative is written as "manual".
  if (const auto* until = std::get_if<appcore::Pause::Until>(&e.pause.value)) {
    w.begin_object();
    w.key("until");
    w.unsigned_number(until->unix_secs);
    w.end_object();
  } else {
    w.string(std::holds_alternative<appcore::Pause::Off>(e.pause.value) ? "off" : "manual");
  }
}

void write_fields(json::Writer& w, const TestAction::Play& a) { w.unsigned_number(a.label); }
void write_fields(json::Writer& w, const TestAction::SetBest& a) { w.unsigned_number(a.label); }
void write_fields(json::Writer& w, const TestAction::SetRobotic& a) {
  w.unsigned_number(a.label);
  w.boolean(a.on);
}

void write_event(json::Writer& w, const Event& event) {
  w.begin_array();
  w.string(event.name());
  std::visit([&](const auto& e) { write_fields(w, e); }, event.value);
  w.end_array();
}

void write_test(json::Writer& w, const TestAction& action) {
  // Looked up by the variant's index, so the names must stand in the order of TestAction's
  // alternatives: index 1 gives "Play". A new alternative needs its name at the same position.
  static constexpr std::array<std::string_view, 9> kNames{"Record", "Play",     "Stop",      "SetBest", "SetRobotic",
                                                          "Reveal", "SaveWavs", "UseWinner", "Close"};
  w.begin_array();
  w.string(kNames[action.value.index()]);
  std::visit([&](const auto& a) { write_fields(w, a); }, action.value);
  w.end_array();
}

// A routed action: its kind's name, then what it carries.
void write_routed(json::Writer& w, const Routed::Event& r) {
  // The outer array is already open here, so the event's own array becomes its second element.
  w.string("Event");
  write_event(w, r.event);
}
void write_routed(json::Writer& w, const Routed::Test& r) {
  w.string("Test");
  write_test(w, r.action);
}
void write_routed(json::Writer& w, const Routed::ToggleMute&) { w.string("ToggleMute"); }
void name_and_flag(json::Writer& w, std::string_view name, bool flag) {
  w.string(name);
  w.boolean(flag);
}
void write_routed(json::Writer& w, const Routed::LevelsWanted& r) { name_and_flag(w, "LevelsWanted", r.wanted); }
void write_routed(json::Writer& w, const Routed::MenuBar& r) { name_and_flag(w, "MenuBar", r.on); }
void write_routed(json::Writer& w, const Routed::MiniWindow& r) { name_and_flag(w, "MiniWindow", r.on); }
void write_routed(json::Writer& w, const Routed::NativeVideo& r) { name_and_flag(w, "NativeVideo", r.on); }
void write_routed(json::Writer& w, const Routed::Invalid& r) {
  w.string("Invalid");
  w.string(r.text);
}

}  // namespace

std::string routed_text(const Routed& routed) {
  std::string out;
  // The writer appends to `out`, which therefore has to outlive it. A refused float ends up as
  // ["Invalid","non-finite number"].
  json::Writer w(out);
  w.begin_array();
  std::visit([&](const auto& r) { write_routed(w, r); }, routed.value);
  w.end_array();
  return out;
}

}  // namespace dovrin::view
