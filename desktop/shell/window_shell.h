#pragma once
// The narrow window-shell interface that start-up, the set-up step and the "core" thread run over.
// The GTK shell implements it with windows; the headless shell implements it on a bare GLib loop (no
// display) for tests and probes. Every member may be called from any thread unless it says otherwise.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dovrin::desktop {

// Work handed to the main thread.
using MainTask = std::move_only_function<void()>;

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Queues `task` to run later on the main thread, in posting order. Never waits and never runs the
  // task inline. False when the event loop has ended (the task is destroyed unrun).
  virtual bool post(MainTask task) = 0;

  // Runs `task` on the main thread and returns once it has run: inline when called on the main thread,
  // otherwise posted and waited for. False when the event loop has ended (the task did not run).
  virtual bool post_and_wait(MainTask task) = 0;

  // Sends the event `event` with the JSON text `payload` ("null" for none) to the page of every open
  // window. Fails with a short lower-case description of why it could not be sent.
  virtual std::expected<void, std::string> emit(std::string_view event, std::string payload) = 0;

  // As `emit`, to the page of the window labelled `label` only; fails when there is no such window.
  virtual std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                                   std::string payload) = 0;

  // True when a window labelled `label` ("main", "compact", "screen") exists now. Any thread, without
  // waiting for the main loop: what the main thread made or destroyed before the call is seen.
  virtual bool has_window(std::string_view label) = 0;

  // The labels of the windows that exist now, in creation order (any thread, as has_window).
  virtual std::vector<std::string> window_labels() = 0;

  // Sets the title of the window labelled `label`; nothing when there is none. Main thread only.
  virtual void set_title(std::string_view label, const std::string& title) = 0;

  // Asks the window labelled `label` to stay above other windows; nothing when there is none. Main
  // thread only.
  virtual void set_keep_above(std::string_view label) = 0;

  // Runs the event loop on the calling (main) thread until `quit`, a SIGTERM or SIGINT (status 0), or
  // the last window closing (status 0). `on_ready` runs once on the main thread when the loop has
  // started and the configured windows exist; `on_exit` runs once on the main thread at the final exit
  // event, before this returns. Answers the exit status. Main thread only; called once.
  virtual int run(MainTask on_ready, MainTask on_exit) = 0;

  // Asks the application to leave its event loop and end with `status`. The run-event handler (the exit
  // handshake) still runs before the process ends. A second request keeps the first status.
  virtual void quit(int status) = 0;
};

}  // namespace dovrin::desktop
