#pragma once
// The shell's windows: each shows the page in a transparent web view above a black host area, carries
// the page-start scripts after the bridge, and owns the channels its page made. The views of one web
// context share one web process: each view after the first is made related to the oldest one there.
//
//   Windows windows({.page_start_scripts = ..., .page_extension = true, .post = post,
//                    .on_event = report, .on_last_closed = [&] { loop.quit(0); }});
//   windows.create(spec, app, context);
//   windows.need("main")->window;
//
// Main thread only, but for `labels` and `labelled`, which any thread may ask. A window leaves the list
// when GTK destroys it, which closes its channels and reports WindowEvent::Destroyed.

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/command.h"
#include "desktop/shell/page_channels.h"
#include "desktop/shell/page_events.h"
#include "desktop/shell/shell.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;

namespace dovrin::desktop::shell {

// One window: its widgets, the channels its page made and the way events reach its page.
struct Window {
  std::string label;
  bool own_process = false;  // its page has a web process of its own (WindowSpec::own_process)
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* host = nullptr;
  std::shared_ptr<PageChannels> channels;
  std::shared_ptr<PageEvents> events;
};

struct WindowsOptions {
  std::vector<std::string> page_start_scripts;
  bool page_extension = true;
  PageChannels::Post post;
  // Runs the commands that a window's page sends through the shell's module (main thread).
  std::function<void(Call call, Responder reply)> dispatch;
  std::function<void(std::string_view label, WindowEvent event)> on_event;  // may be empty
  std::function<void()> on_last_closed;
};

class Windows {
 public:
  explicit Windows(WindowsOptions options) : options_(std::move(options)) {}
  // Closes the channels of the windows still there; the widgets belong to GTK.
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  // Reports focus changes and destruction from now on (replaces the handler given at construction).
  void set_event_handler(std::function<void(std::string_view label, WindowEvent event)> handler) {
    options_.on_event = std::move(handler);
  }

  // Makes and (when `spec.visible`) shows a window of `app` whose view uses `context` (and the web process
  // of the oldest window's view of it). Fails with "a
  // window labelled {label} already exists".
  std::expected<void, std::string> create(const WindowSpec& spec, GtkApplication* app, WebKitWebContext* context);
  Window* find(std::string_view label);
  Window* find(WebKitWebView* view);
  // The window labelled `label`, or "no window labelled {label}".
  std::expected<Window*, std::string> need(std::string_view label);
  // Destroys the window labelled `label` (it leaves the list at once).
  std::expected<void, std::string> close(std::string_view label);
  // Destroys every window, newest first.
  void destroy_all();
  // Closes every window's channels.
  void close_channels();
  // What a second start without a link brings forward: the main window while it is shown; else the
  // newest shown window (a compact window stands in for the main window it hid); else the main window.
  GtkWindow* to_present();
  const std::vector<std::unique_ptr<Window>>& all() const { return windows_; }
  // The labels of the windows in the list, in creation order, and whether one is `label`. Any thread:
  // they read a copy of the labels that the list's changes keep under a lock of its own, so another
  // thread's question never waits for the main loop (the core asks on every tick).
  std::vector<std::string> labels() const;
  bool labelled(std::string_view label) const;

 private:
  void report(GtkWindow* gtk_window, WindowEvent event);
  void on_destroyed(GtkWindow* gtk_window);

  // Copies the list's labels for other threads (main thread, after every change of the list).
  void publish_labels();

  WindowsOptions options_;
  std::vector<std::unique_ptr<Window>> windows_;
  mutable std::mutex labels_mutex_;
  std::vector<std::string> labels_;  // the labels of `windows_`, under `labels_mutex_`
};

}  // namespace dovrin::desktop::shell
