/*
 * Joins the page's commands and the shell's window events to the `VideoChannel` and `Windows` they
 * act on. The hooks keep copies of those two handles, which share state with the caller's, but
 * hold `shell` by reference, so it must outlive them. The video hooks finish within the call,
 * while the window hooks move their responder into a callback that answers when the task is done.
 */
#include "desktop/video/window_commands.h"

#include <memory>
#include <utility>

#include "desktop/video/mini_window.h"
#include "runtime/try.h"

namespace dovrin::desktop::video {

void answer(shell::Responder& reply, const std::expected<void, std::string>& result) {
  if (result) return reply.json("null");
  reply.fail(result.error());
}

void add_window_commands(commands::Hooks& hooks, shell::Shell& shell, const VideoChannel& video,
                         const Windows& windows) {
  hooks.video_frames = [&shell, video](const std::string& label, std::uint32_t id) -> std::expected<void, std::string> {
    // A failed lookup returns its error from here, before the window's earlier subscription is
    // replaced.
    video.video_frames(label, TRY(shell.channel(label, id)));
    return {};
  };
  hooks.video_cameras = [video](const std::string& label, std::vector<std::uint32_t> users) {
    video.video_cameras(label, users);
  };
  hooks.compact_mode = [windows](bool on, shell::Responder reply) {
    windows.compact_mode(
        on, [reply = std::move(reply)](std::expected<void, std::string> done) mutable { answer(reply, done); });
  };
  hooks.pop_out_screen = [windows](shell::Responder reply) {
    windows.pop_out_screen(
        [reply = std::move(reply)](std::expected<void, std::string> done) mutable { answer(reply, done); });
  };
}

void on_window_event(const Windows& windows, std::string_view label, shell::WindowEvent event) {
  windows.on_window_event(label, event);
  // Events of the other windows stop at `Windows` and never reach the mini logic.
  if (label == "main") mini::on_main_event(windows, event);
}

void handle_window_events(shell::Shell& shell, const Windows& windows) {
  shell.set_window_event_handler(
      [windows](std::string_view label, shell::WindowEvent event) { on_window_event(windows, label, event); });
}

}  // namespace dovrin::desktop::video
