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
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

BasicRouted<appcore::TestAction> loop_routed(view::Routed routed) {
  using R = BasicRouted<appcore::TestAction>;
  return std::visit(
      [](auto& r) -> R {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, view::Routed::Event>) {
          return R{R::Event{std::move(r.event)}};
        } else if constexpr (std::is_same_v<T, view::Routed::Test>) {
          return R{R::Test{std::move(r.action)}};
        } else if constexpr (std::is_same_v<T, view::Routed::ToggleMute>) {
          return R{R::ToggleMute{}};
        } else if constexpr (std::is_same_v<T, view::Routed::LevelsWanted>) {
          return R{R::LevelsWanted{r.wanted}};
        } else if constexpr (std::is_same_v<T, view::Routed::MenuBar>) {
          return R{R::Setting{ShellSetting::MenuBar, r.on}};
        } else if constexpr (std::is_same_v<T, view::Routed::MiniWindow>) {
          return R{R::Setting{ShellSetting::MiniWindow, r.on}};
        } else if constexpr (std::is_same_v<T, view::Routed::NativeVideo>) {
          return R{R::Setting{ShellSetting::NativeVideo, r.on}};
        } else {
          return R{R::Invalid{std::move(r.text)}};
        }
      },
      routed.value);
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
    if (speaking.size() > 1) speaking += ", ";
    proto::append_debug_text(speaking, user.name);
  }
  speaking += "]";
  std::string speakers = "[";
  for (const auto& [id, db] : speaker_levels()) {
    if (speakers.size() > 1) speakers += ", ";
    speakers += fmt::format("({}, {})", id, debug_float(db));
  }
  speakers += "]";
  log::info(kLogTarget, "ui snapshot",
            {{"speaking", speaking}, {"speakers", speakers}, {"stats", view::stats_debug_text(view.stats)}});
}

}  // namespace dovrin::desktop
