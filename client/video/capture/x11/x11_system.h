#pragma once
// Screen capture from an X server: its RandR monitors are the displays (the primary one is the main
// display, ids are the monitors' name atoms; a server without monitors offers its whole screen as
// display 0). Pictures come through MIT-SHM at most `fps` a second, only when XDamage saw the screen
// change or the pointer moved (a still screen delivers nothing), with the XFixes pointer drawn in, and
// scaled to the capture size with libyuv. A server that goes away ends the capture as
// `Ended::Failed`. There is no picker: a pick answers with the main display.
//
//   auto sys = capture::x11::x11_system(":1");   // or "" for $DISPLAY
//   capture::set_system(sys);

#include <memory>
#include <string>
#include <vector>

#include "client/video/capture/system.h"

namespace dovrin::video::capture::x11 {

struct Monitor {
  std::uint32_t id = 0;
  bool primary = false;
  int x = 0, y = 0;
  std::uint32_t width = 0, height = 0;  // pixels
};

// The monitors of the X server `display_name` names ($DISPLAY when empty), or why it cannot be used.
std::expected<std::vector<Monitor>, CaptureError> monitors(const std::string& display_name);

// Whether an X server answers at `display_name`.
bool reachable(const std::string& display_name);

std::shared_ptr<System> x11_system(std::string display_name);

}  // namespace dovrin::video::capture::x11
