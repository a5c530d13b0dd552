#pragma once
// Native tiles joined to the GTK window shell: made over its windows' host areas, the command
// native_video_layout, and the window events that end a window's tiles. Shared by the application and
// the shell's test program.

#include <functional>
#include <memory>
#include <string_view>

#include "desktop/commands/commands.h"
#include "desktop/native_video/native_video.h"
#include "desktop/shell/shell.h"
#include "desktop/video/windows.h"

namespace dovrin::desktop::native_video {

// Native tiles in the windows of `shell`, which must outlive them.
std::shared_ptr<NativeVideo> gtk_native_video(shell::Shell& shell);

// Sets the hook native_video_layout of `hooks`.
void add_native_video_command(commands::Hooks& hooks, std::shared_ptr<NativeVideo> native);

// Sends the shell's window events to the compact and screen windows and the mini logic, and a
// destroyed window to `native` and to `also_destroyed` (when given). Before the shell runs.
void handle_window_events(shell::Shell& shell, const video::Windows& windows, std::shared_ptr<NativeVideo> native,
                          std::function<void(std::string_view label)> also_destroyed = nullptr);

}  // namespace dovrin::desktop::native_video
