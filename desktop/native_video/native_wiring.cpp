/*
 * Makes the tiles for GTK windows and ties them to the command hook and the window events, each of
 * which holds a shared pointer and so keeps the tiles' object alive.
 */
#include "desktop/native_video/native_wiring.h"

#include <utility>

#include "desktop/native_video/gtk_host.h"
#include "desktop/video/window_commands.h"

namespace dovrin::desktop::native_video {

std::shared_ptr<NativeVideo> gtk_native_video(shell::Shell& shell) {
  return std::make_shared<NativeVideo>(shell, gtk_host_finder(shell));
}

void add_native_video_command(commands::Hooks& hooks, std::shared_ptr<NativeVideo> native) {
  hooks.native_video_layout = [native = std::move(native)](const std::string& window, Layout layout) {
    return native->layout(window, std::move(layout));
  };
}

void handle_window_events(shell::Shell& shell, const video::Windows& windows, std::shared_ptr<NativeVideo> native,
                          std::function<void(std::string_view label)> also_destroyed) {
  shell.set_window_event_handler([windows, native = std::move(native), also = std::move(also_destroyed)](
                                     std::string_view label, shell::WindowEvent event) {
    // The video windows see every event, and before the tiles do; `also` runs last, when the
    // window's decoders have already left the table.
    video::on_window_event(windows, label, event);
    if (event != shell::WindowEvent::Destroyed) return;
    native->destroyed(label);
    if (also) also(label);
  });
}

}  // namespace dovrin::desktop::native_video
