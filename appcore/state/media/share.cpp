// The reducer's side of screen shares: the user's own (picking, starting, ending, the key frames the
// server asks of it) and the server's word on who shares.

#include <utility>

#include "appcore/state/app_state.h"

namespace dovrin::appcore {
namespace {

using Share = ShareState::Phase;

}  // namespace

void AppState::on(Event::StartShare& e, rt::Instant, Commands& out) {
  if (share.phase != Share::Off || !connected() || !voice_channel) return;
  // The frame rate is stored now because it is needed twice later, when asking the server and when
  // starting the capture.
  share = ShareState{Share::Picking, e.fps};
  share_error.reset();
  out.emplace_back(Command::PickShare{});
}

void AppState::on(Event::SharePicked& e, rt::Instant, Commands& out) {
  const bool chosen = std::holds_alternative<SharePick::Chosen>(e.outcome.value);
  // The user may have stopped the share while the picker was open. A late pick must not revive it,
  // and a late cancellation or failure needs nothing.
  if (share.phase != Share::Picking) {
    if (chosen) out.emplace_back(Command::StopShare{});  // releases what was picked too late
    return;
  }
  if (chosen) {
    share.phase = Share::Asking;
    push_session(out, SessionCmd::StartShare{share.fps});
  } else {
    // Only a failed pick carries an error; one that is neither chosen nor failed goes back to Off
    // silently.
    share = ShareState{};
    if (auto* failed = std::get_if<SharePick::Failed>(&e.outcome.value)) share_error = std::move(failed->error);
  }
}

void AppState::on(Event::ShareStarted& e, rt::Instant, Commands& out) {
  if (share.phase != Share::Starting) return;
  if (e.outcome) {
    share.phase = Share::On;
    return;
  }
  share = ShareState{};
  share_error = e.outcome.error();
  // The server has already accepted the share by now, so both it and the local side have to end
  // it.
  push_session(out, SessionCmd::StopShare{});
  out.emplace_back(Command::StopShare{});
}

void AppState::on(Event::ShareEnded& e, rt::Instant, Commands& out) {
  if (share.phase != Share::Starting && share.phase != Share::On) return;
  share = ShareState{};
  share_error = std::move(e.reason);
  push_session(out, SessionCmd::StopShare{});
  out.emplace_back(Command::StopShare{});
}

void AppState::on(Event::StopShare&, rt::Instant, Commands& out) {
  if (share.phase == Share::Off) return;
  // While picking, the server has not been asked yet and has nothing to withdraw. The phase must
  // be read before the reset on the next step.
  if (share.phase != Share::Picking) push_session(out, SessionCmd::StopShare{});
  share = ShareState{};
  out.emplace_back(Command::StopShare{});
}

void AppState::on(SessionEvent::ScreenKeyframe&, rt::Instant, Commands& out) {
  if (share.phase == Share::Starting || share.phase == Share::On) out.emplace_back(Command::ShareKeyframe{});
}

void AppState::on(proto::control::server::ShareStarted& m, rt::Instant, Commands& out) {
  if (auto* u = find_user(m.user_id)) u->sharing = m.fps;
  // Only the answer to our open request starts the capture; a repeated message in a later phase
  // updates the roster and no more.
  if (me == m.user_id && share.phase == Share::Asking) {
    share.phase = Share::Starting;
    // The capture uses the rate we asked for, while the roster above shows the rate the server
    // reported.
    out.emplace_back(Command::StartShare{share.fps});
  }
}

void AppState::on(proto::control::server::ShareStopped& m, rt::Instant, Commands& out) {
  if (auto* u = find_user(m.user_id)) u->sharing.reset();
  // A stop that arrives while we are picking or asking does not cancel the new share.
  if (me == m.user_id && (share.phase == Share::Starting || share.phase == Share::On)) {
    share = ShareState{};
    out.emplace_back(Command::StopShare{});
  }
  // The share we watched is gone, so no Unwatch is sent.
  if (watching == m.user_id) watching.reset();
}

void AppState::on(proto::control::server::ShareRejected& m, rt::Instant, Commands& out) {
  if (share.phase != Share::Asking) return;
  share = ShareState{};
  share_error = std::move(m.message);
  // The source was picked before the server was asked, so a refusal still has to release it.
  out.emplace_back(Command::StopShare{});
}

}  // namespace dovrin::appcore
