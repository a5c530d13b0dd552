#pragma once
// A window shell without a display: the GLib event loop with named windows that are only labels. Each
// emitted event and each title is recorded, so tests and probes can see what the pages would receive.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/event_loop.h"
#include "desktop/shell/window_shell.h"

namespace dovrin::desktop {

class HeadlessShell : public WindowShell {
 public:
  // One event as a page would receive it.
  struct Emitted {
    std::string window;
    std::string event;
    std::string payload;
  };

  // Windows named by `labels` exist from the start ("main" for the application). The calling thread is
  // the main thread.
  explicit HeadlessShell(std::vector<std::string> labels = {"main"});

  bool post(MainTask task) override { return loop_.post(std::move(task)); }
  bool post_and_wait(MainTask task) override { return loop_.post_and_wait(std::move(task)); }
  std::expected<void, std::string> emit(std::string_view event, std::string payload) override;
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                           std::string payload) override;
  bool has_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  void set_title(std::string_view label, const std::string& title) override;
  void set_keep_above(std::string_view label) override;
  int run(MainTask on_ready, MainTask on_exit) override { return loop_.run(std::move(on_ready), std::move(on_exit)); }
  void quit(int status) override { loop_.quit(status); }

  EventLoop& loop() { return loop_; }
  // The window labelled `label` is destroyed (nothing when there is none).
  void destroy_window(std::string_view label);
  // Copies of what was recorded so far.
  std::vector<Emitted> emitted() const;
  std::optional<std::string> title(std::string_view label) const;
  std::vector<std::string> kept_above() const;

 private:
  EventLoop loop_;
  mutable std::mutex mutex_;
  std::vector<std::string> labels_;
  std::vector<std::pair<std::string, std::string>> titles_;
  std::vector<std::string> kept_above_;
  std::vector<Emitted> emitted_;
};

}  // namespace dovrin::desktop
