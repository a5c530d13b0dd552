#pragma once
// The view builder: the application state at one instant turned into the complete `View`. Reads only,
// cannot fail, and copies every text and list, so the snapshot stays valid after the state changes.
// The same state and instant always give an equal View; only `conn.retryInSecs` and `typing` change
// with the instant alone. `pttKeyActive` and `pttKeyError` are left false and null for the shell.
//
//   View v = view::view(core, now);

#include "appcore/core/core.h"
#include "appcore/state/app_state.h"
#include "desktop/view/view.h"
#include "runtime/clock.h"

namespace dovrin::view {

// The whole snapshot of the core at `now`: its application state and its voice-test flow.
View view(const appcore::Core& core, rt::Instant now);

// Every member of the View from `state` at `now`, with `test` as the voice-test screen.
View view_of(const appcore::AppState& state, TestView test, rt::Instant now);

// The connection: "reconnecting" with the attempt number and the whole seconds (rounded up) until the
// next attempt, 0 once it is due; "connecting" with an attempt number only while retrying.
ConnView conn_view(const appcore::Conn& conn, rt::Instant now);

// Our camera, with the listed cameras (null before the first listing) and the permission.
CameraView camera_view(const appcore::AppState& state);

// The own avatar photo: our user's, else our person's, else empty.
std::string own_photo(const appcore::AppState& state);

// The voice-test screen from the core's test flow: progress and level only while recording (or the
// processing progress), labels for every clip or mode, the modes and the winner's kind once revealed.
TestView test_view(const appcore::voice_test::TestFlow& flow);

}  // namespace dovrin::view
