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

constexpr std::array<std::string_view, 3> kTransmitWords{"open", "voiceActivity", "pushToTalk"};

template <typename... M>
void fields(json::Writer& w, const M&... values) {
  (members::write_value(w, values, members::Form::Array), ...);
}

void write_event(json::Writer& w, const Event& event) {
  w.begin_array();
  w.string(event.name());
  std::visit(
      [&](const auto& e) {
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (members::HasTable<E>) {
          std::apply([&](const auto&... f) { fields(w, e.*(f.member)...); }, members::Table<E>::fields);
        } else if constexpr (std::is_same_v<E, Event::SetTransmit>) {
          w.string(kTransmitWords[static_cast<std::size_t>(e.mode)]);
        } else if constexpr (std::is_same_v<E, Event::SetNotify>) {
          fields(w, e.channel_id, e.level);
        } else if constexpr (std::is_same_v<E, Event::SetNs>) {
          w.string(appcore::ns_kind_text(e.mode));
        } else if constexpr (std::is_same_v<E, Event::CameraOn>) {
          fields(w, e.device, e.quality);
        } else if constexpr (std::is_same_v<E, Event::Search>) {
          fields(w, e.query, e.channel_id, e.from, e.has, e.before, e.after);
        } else if constexpr (std::is_same_v<E, Event::SetNotifyPause>) {
          if (const auto* until = std::get_if<appcore::Pause::Until>(&e.pause.value)) {
            w.begin_object();
            w.key("until");
            w.unsigned_number(until->unix_secs);
            w.end_object();
          } else {
            w.string(std::holds_alternative<appcore::Pause::Off>(e.pause.value) ? "off" : "manual");
          }
        }
      },
      event.value);
  w.end_array();
}

void write_test(json::Writer& w, const TestAction& action) {
  static constexpr std::array<std::string_view, 9> kNames{"Record", "Play",     "Stop",      "SetBest", "SetRobotic",
                                                          "Reveal", "SaveWavs", "UseWinner", "Close"};
  w.begin_array();
  w.string(kNames[action.value.index()]);
  std::visit(
      [&](const auto& a) {
        using A = std::remove_cvref_t<decltype(a)>;
        if constexpr (std::is_same_v<A, TestAction::Play> || std::is_same_v<A, TestAction::SetBest>) {
          w.unsigned_number(a.label);
        } else if constexpr (std::is_same_v<A, TestAction::SetRobotic>) {
          w.unsigned_number(a.label);
          w.boolean(a.on);
        }
      },
      action.value);
  w.end_array();
}

}  // namespace

std::string routed_text(const Routed& routed) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  std::visit(
      [&](const auto& r) {
        using R = std::remove_cvref_t<decltype(r)>;
        if constexpr (std::is_same_v<R, Routed::Event>) {
          w.string("Event");
          write_event(w, r.event);
        } else if constexpr (std::is_same_v<R, Routed::Test>) {
          w.string("Test");
          write_test(w, r.action);
        } else if constexpr (std::is_same_v<R, Routed::ToggleMute>) {
          w.string("ToggleMute");
        } else if constexpr (std::is_same_v<R, Routed::LevelsWanted>) {
          w.string("LevelsWanted");
          w.boolean(r.wanted);
        } else if constexpr (std::is_same_v<R, Routed::MenuBar>) {
          w.string("MenuBar");
          w.boolean(r.on);
        } else if constexpr (std::is_same_v<R, Routed::MiniWindow>) {
          w.string("MiniWindow");
          w.boolean(r.on);
        } else if constexpr (std::is_same_v<R, Routed::NativeVideo>) {
          w.string("NativeVideo");
          w.boolean(r.on);
        } else {
          w.string("Invalid");
          w.string(r.text);
        }
      },
      routed.value);
  w.end_array();
  return out;
}

}  // namespace dovrin::view
