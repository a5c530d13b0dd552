#pragma once
// The mini logic: during a call that shows video, the compact window opens by itself (without taking
// the focus) 250 ms after the main window lost the focus to another application, and closes again when
// the main window gets the focus back. A compact window the user opened is never closed here.

#include <cstdint>

#include "desktop/mini/mini.h"
#include "desktop/shell/shell.h"
#include "desktop/video/windows.h"
#include "runtime/task_gate.h"

namespace dovrin::desktop::mini {

// An event of the main window (main thread). Only focus changes count: each raises the generation;
// gaining the focus closes a compact window the mini logic opened; losing it while the setting, video
// and call flags are set starts the thread "mini" (WARN "mini window thread: {}" when it cannot start),
// unless the windows' gate is closed.
void on_main_event(const video::Windows& windows, shell::WindowEvent event);

// Asks the compact window to close (WARN "closing the mini window: {}" when the request cannot be posted,
// also once the windows' gate is closed). Any thread.
void close(const video::Windows& windows);

// The body of the thread "mini" for the focus change numbered `generation`, holding `pass` of the
// windows' gate: after the windows' mini delay, opens the compact window from the mini logic unless the
// gate closed meanwhile, the focus changed again, a flag dropped, the compact window exists, the main
// window is gone, or a window of this application has the focus (WARN "mini window: {}" when opening
// fails).
void run_mini(const video::Windows& windows, std::uint64_t generation, const rt::TaskGate::Pass& pass);

}  // namespace dovrin::desktop::mini
