#pragma once
// What the application's core reaches this system with: the defaults of `appcore::CoreSetup` plus the
// screen share and camera of appcore/media (the X server's main display, the V4L2 cameras, or the
// synthetic ones when the environment says DOVRIN_CAMERA=synthetic).

#include "appcore/core/core.h"

namespace dovrin::desktop {

// The setup `dovrin` runs its core with. The camera backend is made here, once, and shared by the
// lister and the starter.
appcore::CoreSetup system_core_setup();

}  // namespace dovrin::desktop
