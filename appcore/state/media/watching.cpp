// The reducer's side of watching another member's screen share, and the server refusing it.

#include <utility>

#include "appcore/state/app_state.h"

namespace dovrin::appcore {

void AppState::on(Event::Watch& e, rt::Instant, Commands& out) {
  if (!connected() || watching == e.user_id) return;
  watching = e.user_id;
  watch_error.reset();
  push_session(out, SessionCmd::Watch{e.user_id});
}

void AppState::on(Event::Unwatch&, rt::Instant, Commands& out) {
  if (std::exchange(watching, std::nullopt)) push_session(out, SessionCmd::Unwatch{});
}

void AppState::on(Event::RequestKeyframe&, rt::Instant, Commands& out) {
  if (watching) push_session(out, SessionCmd::RequestKeyframe{});
}

void AppState::on(proto::control::server::WatchRejected& m, rt::Instant, Commands&) {
  watching.reset();
  watch_error = std::move(m.message);
}

}  // namespace dovrin::appcore
