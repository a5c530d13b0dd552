#pragma once
// The call commands of the call menu and the menu-bar item turned into core events. A command is one
// byte with no details; `CallControl` fills them in from what the core last reported in use (camera,
// quality, frame rate) and, for a camera the menu has never seen, lists the cameras and starts the
// first one when the listing allows it. Lives on the "core" thread beside the core; never reset.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "appcore/event.h"
#include "appcore/state/app_state.h"
#include "desktop/intent/intent.h"
#include "runtime/clock.h"

namespace dovrin::desktop {

// How long a camera press waits for its listing before giving up silently.
inline constexpr std::chrono::seconds kCameraListWait{3};

// The command of byte `value`: 0 mute, 1 deafen, 2 camera, 3 share, and leave for 4 and above.
CallCmd call_cmd(std::uint8_t value);

struct CallControl {
  // What the tick hands back: at most one event for the core, and whether the main window should come
  // forward (the listing brought no usable camera).
  struct Tick {
    std::optional<appcore::Event> event;
    bool show_main = false;
  };

  // The camera last seen in use, with its quality.
  std::optional<std::string> camera_device;
  proto::control::Quality camera_quality = proto::control::Quality::Sd;
  // The end of the wait for a camera listing; none while no wait runs.
  std::optional<rt::Instant> camera_wait_until;
  // The frame rate of the screen share last seen in use.
  std::optional<std::uint8_t> share_fps;

  // The event for `cmd` in `state` at `now`, if any. Turning the camera or share off works in every
  // state; turning it on needs a call. A camera press with nothing remembered drops the state's camera
  // list (the answer is recognised by its arrival) and starts the wait.
  std::optional<appcore::Event> press(CallCmd cmd, appcore::AppState& state, rt::Instant now);
  // Remembers what the core has in use and ends or completes the camera wait.
  Tick tick(const appcore::AppState& state, rt::Instant now);
};

}  // namespace dovrin::desktop
