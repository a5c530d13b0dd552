#pragma once
// A real window shell on a private X display for tests that drive it as a user would: the shell's loop
// runs on the test's own thread while the test's body runs on a worker thread, which reaches the main
// thread through `main` and waits for what happens there through `wait_until`.
//
//   ShellRig rig;
//   rig.make(std::move(options));                 // the display (once a process) and the shell
//   rig.run([&] { /* main thread, loop started */ }, [&] { /* worker: the test */ });
//
// A test's own rig derives from it and keeps what it adds (hooks, layers) in members of its own, which
// are destroyed before the shell.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "desktop/shell/shell.h"
#include "tests/support/x_session.h"

namespace dovrin::testing {

// Options for a shell without the page module whose one window, `main`, shows a page of the test's
// own: `body` served as text/html at `path` (the window's page, without the leading "/").
inline desktop::shell::ShellOptions one_page_options(std::string application_id, desktop::shell::WindowSpec main,
                                                     std::string body) {
  desktop::shell::ShellOptions options;
  options.application_id = std::move(application_id);
  options.single_instance = false;
  options.page_extension = false;
  const std::string path = "/" + main.page;
  options.windows = {std::move(main)};
  options.extra_pages = {{path, {.content_type = "text/html", .body = std::move(body), .headers = {}}}};
  return options;
}

class ShellRig {
 public:
  // Starts the display (one for the process: GTK keeps the first it opened) and makes the shell from
  // `options`; false, with the test failed, when the display cannot start.
  bool make(desktop::shell::ShellOptions options) {
    static auto x = XSession::start();
    EXPECT_TRUE(x) << x.error();
    if (!x) return false;
    x_ = x->get();
    ::setenv("DISPLAY", (*x)->display().c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    shell_ = std::make_unique<desktop::shell::Shell>(std::move(options));
    return true;
  }

  // Runs the shell's loop on this thread until `body` has run on a worker thread: `started` runs on the
  // main thread as the loop starts, `body` then on the worker, and `ending` on the main thread before
  // the loop quits. Returns once the worker has ended.
  void run(std::function<void()> started, std::function<void()> body, std::function<void()> ending = {}) {
    std::thread worker;
    shell_->run(
        [&] {
          if (started) started();
          worker = std::thread([&] {
            body();
            if (ending) main(ending);
            shell_->quit(0);
          });
        },
        nullptr);
    worker.join();
  }

  // Runs `f` on the main thread and waits for it.
  void main(const std::function<void()>& f) {
    shell_->post_and_wait([&] { f(); });
  }

  // Waits until `condition` (checked on the main thread) holds, running `between` between two checks
  // (by default a wait of 20 ms); false when it has not held after 20 s.
  bool wait_until(const std::function<bool()>& condition, const std::function<void()>& between = {}) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      bool held = false;
      main([&] { held = condition(); });
      if (held) return true;
      if (between)
        between();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The screen's place ("X Y", as xdotool takes it) of the point (x, y) of `widget`.
  std::string on_screen(GtkWidget* widget, int x, int y) {
    int rx = 0, ry = 0;
    main([&] {
      GtkWidget* top = gtk_widget_get_toplevel(widget);
      int wx = 0, wy = 0;
      gtk_widget_translate_coordinates(widget, top, x, y, &wx, &wy);
      gdk_window_get_origin(gtk_widget_get_window(top), &rx, &ry);
      rx += wx;
      ry += wy;
    });
    return std::to_string(rx) + " " + std::to_string(ry);
  }

  // Runs `xdotool ARGS` on the display.
  void xdotool(const std::string& args) { x_->run("xdotool " + args); }

  desktop::shell::Shell& shell() { return *shell_; }

 private:
  const XSession* x_ = nullptr;
  std::unique_ptr<desktop::shell::Shell> shell_;
};

}  // namespace dovrin::testing
