#pragma once
// The desktop's video and window pieces joined to the window shell: the page commands of the video
// subscriptions and of the compact and screen windows, and the shell's window events for those windows
// and the mini logic. Shared by the application and the shell's test program.

#include "desktop/commands/commands.h"
#include "desktop/shell/shell.h"
#include "desktop/video/video_channel.h"
#include "desktop/video/windows.h"

namespace dovrin::desktop::video {

// Sets the hooks video_frames, video_cameras, compact_mode and pop_out_screen of `hooks`. The channel
// a page hands over is looked up in `shell` by the calling window.
void add_window_commands(commands::Hooks& hooks, shell::Shell& shell, const VideoChannel& video,
                         const Windows& windows);

// One window event of the shell for `windows` and, from the main window, for the mini logic (main thread).
void on_window_event(const Windows& windows, std::string_view label, shell::WindowEvent event);

// Sends the shell's window events to `on_window_event`. Before the shell runs.
void handle_window_events(shell::Shell& shell, const Windows& windows);

// The answer to a window command from a window task's result.
void answer(shell::Responder& reply, const std::expected<void, std::string>& result);

}  // namespace dovrin::desktop::video
