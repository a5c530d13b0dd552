#pragma once
// The desktop program: the real application core on the "core" thread, its View drawn by the embedded
// page in the GTK window shell, which reaches the core through the page commands. The program and its
// updater test build differ only in how the updater starts, so both link this one unit.
//
//   dovrin [--config-dir DIR] [--connect SERVER NAME TOKEN] [--join ID] [--muted] [--motion reduced|full]
//          [--smoke] [--on-top] [--watch-sharer] [--compact] [dovrin:LINK...]
//
// DOVRIN_SMOKE in the environment (even empty) makes a smoke run: three seconds, with
// no settings saved and the web view's storage kept in memory (only desktop.log is written).

#include <functional>
#include <memory>

#include "desktop/shell/window_shell.h"
#include "desktop/updates/updates.h"

namespace dovrin::desktop {

// Starts the updater for the window shell before the page can send a command (updates::start, or the
// test build's updates::start_for_test).
using StartUpdater = std::shared_ptr<updates::Updates> (*)(WindowShell& shell, bool smoke,
                                                           std::function<void(const updates::InstallRoot&)> restart);

// Runs the program with the process's arguments until its window closes; answers the exit status (or
// does not return when an installed update restarts it).
int program_main(int argc, char** argv, StartUpdater start_updater);

}  // namespace dovrin::desktop
