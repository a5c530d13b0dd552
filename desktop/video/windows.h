#pragma once
// The compact and screen windows: opened, focused and closed at run time, each showing the page in its
// own role. Every page hears "compactMode" and "screenPopout" (JSON booleans) when one of them is made
// or destroyed, and a destroyed window's video subscription is dropped.
//
//   video::Windows windows(shell, video);
//   shell.set_window_event_handler([&](auto label, auto event) { windows.on_window_event(label, event); });
//   windows.compact_mode(true, [](auto done) { ... });        // a task; `done` on the task's thread
//
// The operations run their window requests on the main thread (posted and waited for), so they may be
// called from any thread but the main one. Copies share one state.
//
// Tasks and the mini logic's thread use the shell from other threads: once the shell's loop has ended,
// `close_and_wait` lets none start and waits for those running, and only then may the shell go.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/mini/mini.h"
#include "desktop/shell/shell.h"
#include "desktop/video/video_channel.h"
#include "runtime/task_gate.h"

namespace dovrin::desktop::video {

// The two windows made at run time.
shell::WindowSpec compact_window_spec(bool from_mini);
shell::WindowSpec screen_window_spec();

using Done = std::move_only_function<void(std::expected<void, std::string>)>;

class Windows {
 public:
  // `shell` stays until `close_and_wait` has returned. The mini logic's flags live here; its thread
  // waits `mini_delay` after the main window lost the focus.
  Windows(shell::Shell& shell, VideoChannel video, std::chrono::milliseconds mini_delay = mini::kMiniDelay);

  // Opens the compact window, or focuses an existing one (from the mini logic: leaves it as it is).
  // Opened by the user it takes the focus and the main window is hidden; opened by the mini logic it
  // opens without focus and the main window stays. Fails with the shell's text of the failed request.
  // Not on the main thread.
  std::expected<void, std::string> open_compact(bool from_mini) const;
  // On: `open_compact` by the user. Off: closes the compact window, then brings the main window back
  // (unminimized, shown, focused; failures of these ignored). Not on the main thread.
  std::expected<void, std::string> set_compact(bool on) const;
  // Opens the screen window, or focuses the one that exists. Not on the main thread.
  std::expected<void, std::string> open_screen() const;

  // The two commands' tasks: each runs on a task thread and hands its result to `done` there. After
  // `close_and_wait` no task starts: `done` gets "the event loop has ended" on the calling thread.
  void compact_mode(bool on, Done done) const;
  void pop_out_screen(Done done) const;

  // The window shell's events (main thread): a destroyed compact or screen window runs its handler.
  void on_window_event(std::string_view label, shell::WindowEvent event) const;

  // After the shell's loop has ended (main thread): lets no task or mini thread start any more, wakes
  // a waiting mini thread and returns once none of them runs, so the shell may then be destroyed.
  void close_and_wait() const;
  // What every task and mini thread holds while it runs (see `close_and_wait`).
  const rt::TaskGate& gate() const;

  shell::Shell& shell() const;
  mini::Mini& mini() const;
  std::chrono::milliseconds mini_delay() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Runs `work` on a thread of the shell's task pool.
void run_task(std::move_only_function<void()> work);

}  // namespace dovrin::desktop::video
