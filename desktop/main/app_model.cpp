/*
 * Joins the view model to the core loop. A page action is routed by the view code and the result
 * is re-expressed in the loop's own variant, where the three shell switches become one `Setting`
 * kind that says which is meant. In the other direction, Views are built from the core and
 * condensed into a summary or a log record for the loop.
 */
#include "desktop/main/app_model.h"

#include <cmath>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "desktop/view/builder.h"
#include "desktop/view/enums.h"
#include "proto/debug_text.h"
#include "runtime/log.h"

namespace dovrin::desktop {
namespace {

// A level in its debug form: always with a fraction ("-42.0", "-41.5"), "NaN", "inf" or "-inf".
std::string debug_float(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  // A whole number formats without a fraction, so -42 gains ".0"; text such as "1e+20" already
  // reads as a float and is left alone.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

using LoopRouted = BasicRouted<appcore::TestAction>;

// What the core loop does with each kind of routed action.
LoopRouted onward(view::Routed::Event& r) { return LoopRouted{LoopRouted::Event{std::move(r.event)}}; }
LoopRouted onward(view::Routed::Test& r) { return LoopRouted{LoopRouted::Test{std::move(r.action)}}; }
LoopRouted onward(view::Routed::ToggleMute&) { return LoopRouted{LoopRouted::ToggleMute{}}; }
LoopRouted onward(view::Routed::LevelsWanted& r) { return LoopRouted{LoopRouted::LevelsWanted{r.wanted}}; }
LoopRouted onward(view::Routed::MenuBar& r) { return LoopRouted{LoopRouted::Setting{ShellSetting::MenuBar, r.on}}; }
LoopRouted onward(view::Routed::MiniWindow& r) {
  return LoopRouted{LoopRouted::Setting{ShellSetting::MiniWindow, r.on}};
}
LoopRouted onward(view::Routed::NativeVideo& r) {
  return LoopRouted{LoopRouted::Setting{ShellSetting::NativeVideo, r.on}};
}
LoopRouted onward(view::Routed::Invalid& r) { return LoopRouted{LoopRouted::Invalid{std::move(r.text)}}; }

}  // namespace

BasicRouted<appcore::TestAction> loop_routed(view::Routed routed) {
  // `routed` is this function's own object, so the overloads may move the event, action or text
  // out of it. Each alternative needs an `onward` overload: a new kind without one doesn't
  // compile.
  return std::visit([](auto& r) { return onward(r); }, routed.value);
}

AppModel::Routed AppModel::route(Action&& action) { return loop_routed(view::route(std::move(action))); }

AppModel::View AppModel::build_view(rt::Instant now) const { return view::view(core, now); }

ViewSummary AppModel::summary(const View& view) {
  return ViewSummary{.screen = std::string(view::text(view.screen)),
                     .conn = std::string(view::text(view.conn.kind)),
                     .channel = view.channel,
                     .users = view.users.size(),
                     .error = view.error,
                     .server_name = view.server_name};
}

void AppModel::log_snapshot(const View& view) {
  std::string speaking = "[";
  for (const view::UserView& user : view.users) {
    if (!user.speaking) continue;
    // Anything beyond the opening bracket means an earlier entry is there, so the separator
    // precedes each entry but the first.
    if (speaking.size() > 1) speaking += ", ";
    proto::append_debug_text(speaking, user.name);
  }
  speaking += "]";
  std::string speakers = "[";
  // Each entry pairs an id with its level, so a single speaker 7 at -42 gives "[(7, -42.0)]".
  for (const auto& [id, db] : speaker_levels()) {
    if (speakers.size() > 1) speakers += ", ";
    speakers += fmt::format("({}, {})", id, debug_float(db));
  }
  speakers += "]";
  log::info(kLogTarget, "ui snapshot",
            {{"speaking", speaking}, {"speakers", speakers}, {"stats", view::stats_debug_text(view.stats)}});
}

}  // namespace dovrin::desktop
