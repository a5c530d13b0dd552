#pragma once
// Screen capture through the desktop's screen-cast portal (org.freedesktop.portal.ScreenCast on the
// session bus), the way of a Wayland desktop. There are no display ids: what is shared is chosen in
// the desktop's own picker, which `capture::pick` shows (CreateSession, SelectSources for a monitor or
// a window with the pointer drawn in where offered, Start); the choice answers the pick with a target
// streaming over PipeWire (see portal_source.h), a cancel in the picker answers `Cancelled`, and a
// failure its text. Each call to the portal, and each answer that is not the user's, is waited for
// `within` at most ("the screen-cast portal did not answer"); the picker itself stays as long as the
// user needs, until `close_picker` or the next pick.
//
//   capture::set_system(capture::portal::portal_system());
//   capture::pick([](capture::PickAnswer answer) { ... });

#include <chrono>
#include <memory>
#include <string>

#include "client/video/capture/system.h"

namespace dovrin::video::capture::portal {

struct Options {
  std::string bus_address;  // empty: the session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus)
  std::chrono::milliseconds within{5000};
};

// Whether the session bus has the screen-cast portal (it answers for its version within
// `options.within`; a portal the bus can start is started).
bool available(const Options& options = {});

std::shared_ptr<System> portal_system(Options options = {});

}  // namespace dovrin::video::capture::portal
