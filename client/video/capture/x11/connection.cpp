#include "client/video/capture/x11/connection.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

namespace dovrin::video::capture::x11 {

std::expected<Connection, CaptureError> Connection::open(const std::string& display_name) {
  int screen_number = 0;
  Connection c;
  // An X server (Xvfb 21 at least) now and then hangs up on a connection made right after another one
  // closed; a few quick retries tell that apart from a server that is not there.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.connection_.reset(xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number));
    if (!c.broken()) break;
  }
  if (c.broken()) {
    const std::string shown = display_name.empty() ? "$DISPLAY" : display_name;
    return std::unexpected(CaptureError::x11(fmt::format("no X server answers at {}", shown)));
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0 || it.data == nullptr) return std::unexpected(CaptureError::x11("the X server has no screen"));
  c.screen_ = it.data;
  return c;
}

}  // namespace dovrin::video::capture::x11
