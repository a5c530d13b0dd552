#pragma once
// The core loop's model of the application: the real core (CoreOps) with the real view model — page
// actions routed by `view::route`, the View built by `view::view`, and the View and Levels records
// written as the page reads them.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "appcore/core/core.h"
#include "desktop/hotkey/hotkey_status.h"
#include "desktop/main/core_loop.h"
#include "desktop/main/core_ops.h"
#include "desktop/menu/menu_state.h"
#include "desktop/mini/mini.h"
#include "desktop/notify/notices.h"
#include "desktop/view/action.h"
#include "desktop/view/levels.h"
#include "desktop/view/route.h"
#include "desktop/view/view.h"
#include "runtime/clock.h"

namespace dovrin::desktop {

class AppModel : public CoreOps {
 public:
  using Action = view::Action;
  using View = view::View;
  using Levels = view::Levels;
  using Routed = BasicRouted<appcore::TestAction>;

  using CoreOps::CoreOps;

  // The loop's routing of one page action: `view::route` with the three shell settings as one kind.
  Routed route(Action&& action);
  // The whole View of the core at `now`.
  View build_view(rt::Instant now) const;
  // Writes INFO "ui snapshot": the names of the users speaking (View order), a fresh unrounded reading
  // of the speaker levels and the View's statistics.
  void log_snapshot(const View& view);

  static void set_ptt_status(View& view, const HotkeyStatus& status) {
    view.ptt_key_active = status.active;
    view.ptt_key_error = status.error;
  }
  static ViewSummary summary(const View& view);
  static std::expected<void, std::string> write_view(const View& view, std::string& out) {
    view.serialize(out);
    return {};
  }
  static std::expected<void, std::string> write_levels(const Levels& levels, std::string& out) {
    levels.serialize(out);
    return {};
  }
};

// The routing of a `view::Routed` result in the core loop's terms.
BasicRouted<appcore::TestAction> loop_routed(view::Routed routed);

}  // namespace dovrin::desktop
