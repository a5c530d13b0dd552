#pragma once
// The host areas of the GTK shell's windows: the drawing area that lies under each window's
// transparent web view, drawn black by the shell and then by the window's native tiles.

#include "desktop/native_video/host_area.h"
#include "desktop/shell/shell.h"

namespace dovrin::desktop::native_video {

// Finds a window's host area in `shell` (main thread); `shell` must outlive the finder's use.
HostFinder gtk_host_finder(shell::Shell& shell);

}  // namespace dovrin::desktop::native_video
