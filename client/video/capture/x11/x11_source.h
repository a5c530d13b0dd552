#pragma once
// The capture of one rectangle of an X server's root window (see x11_system.h for how it behaves).

#include <memory>
#include <string>

#include "client/video/capture/target.h"
#include "client/video/capture/x11/x11_system.h"

namespace dovrin::video::capture::x11 {

std::shared_ptr<Source> monitor_source(std::string display_name, Monitor monitor);

}  // namespace dovrin::video::capture::x11
