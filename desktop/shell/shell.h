#pragma once
// The window shell over GTK: one application (single instance on the session bus) with one WebKit web
// context, whose windows each show the embedded page in a transparent web view above a black host area.
//
//   shell::Shell shell({.windows = {main_window}, .urls = links_from_argv});
//   shell.set_command_handler(commands);            // every page command, on the main thread
//   return shell.run(on_ready, on_exit);            // the WindowShell contract
//
// Pages are served from memory on app://localhost/; commands arrive over the `ipc` scheme; events and
// channel messages go into the pages by script evaluation. The WindowShell members and those marked
// "any thread" may be called from any thread; every other call belongs to the main thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/channel.h"
#include "desktop/shell/command.h"
#include "desktop/shell/page_files.h"
#include "desktop/shell/scheme.h"
#include "desktop/shell/window_shell.h"
#include "runtime/identity.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkApplication GtkApplication;
typedef struct _GMenuModel GMenuModel;

namespace dovrin::desktop::shell {

// A window to create: its label, its page (a path with query under app://localhost/) and its form.
struct WindowSpec {
  std::string label;
  std::string page = "index.html";
  std::string title = "Dovrin";
  int width = 1280;
  int height = 800;
  int min_width = 760;
  int min_height = 560;
  bool keep_above = false;      // stays above other windows
  bool all_workspaces = false;  // shown on every workspace
  bool focus_on_map = true;     // takes the focus when shown
  bool visible = true;
  bool menubar = true;  // shows the application's menu bar (where the desktop does not show it itself)
  // Draws the page in a web process of its own instead of the one the other windows share: for a
  // window whose page, opened beside a page that draws camera video, makes the shared process crash.
  bool own_process = false;
};

// Something that happened to a window, reported to the window event handler.
enum class WindowEvent : std::uint8_t {
  Focused,
  Unfocused,
  Destroyed,  // the window is gone; its channels are closed
};

struct ShellOptions {
  std::string application_id{identity::kApplicationId};
  // The windows made before the ready task runs.
  std::vector<WindowSpec> windows;
  // The "dovrin:" links of the command line: a later instance hands them to the first one.
  std::vector<std::string> urls;
  // The windows' icon, as PNG files of several sizes (static data): the window manager takes the one
  // that fits; none leaves the windows without one of their own.
  std::vector<std::span<const unsigned char>> window_icons;
  // Written on standard error by a later instance as it hands over to the first one (empty: nothing).
  std::string handed_over_notice;
  // Scripts every page runs at document start, after the bridge (for example the motion setting).
  std::vector<std::string> page_start_scripts;
  // Served by path ("/bridge-test.html") before the embedded page's files.
  std::map<std::string, ExtraPage, std::less<>> extra_pages;
  // A remote instance hands its links to the first one; tests running side by side turn this off.
  bool single_instance = true;
  // Further URI schemes of the shared web context, by scheme name, each answered by its handler.
  std::map<std::string, SchemeHandler, std::less<>> schemes;
  // Channel messages reach the page as bytes through the shell's module in the page's process; off,
  // they go as scripts with Base64 text (the way a page without the module gets them).
  bool page_extension = true;
  // Where that module is looked for; empty: next to the installed program, else in the build tree.
  std::string page_extension_dir;
  // The pages' storage in memory only (a smoke run leaves the web view's folders as they were).
  bool ephemeral_storage = false;
};

class Shell final : public WindowShell {
 public:
  explicit Shell(ShellOptions options);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // --- before run ---
  void set_command_handler(CommandHandler handler);
  // Called on the first instance with the links a later instance was started with, as one JSON list.
  void set_links_handler(std::function<void(std::string json_list)> handler);
  void set_window_event_handler(std::function<void(std::string_view label, WindowEvent event)> handler);

  // --- WindowShell ---
  bool post(MainTask task) override;
  bool post_and_wait(MainTask task) override;
  std::expected<void, std::string> emit(std::string_view event, std::string payload) override;
  std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                           std::string payload) override;
  bool has_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  void set_title(std::string_view label, const std::string& title) override;
  void set_keep_above(std::string_view label) override;
  // On the first instance: makes the configured windows, runs `on_ready`, runs the loop until `quit`, a
  // signal or the last window closing, then `on_exit`. A later instance hands its links to the first
  // one and answers 0 without running either task. Without a display GTK prints its error and the
  // process ends with status 1.
  int run(MainTask on_ready, MainTask on_exit) override;
  void quit(int status) override;

  // The links the first instance was started with (main thread, after run began).
  const std::vector<std::string>& opened_urls() const;
  // The GTK application, for its menu and actions (main thread, after run began; null before). Its
  // actions "app.quit" (Ctrl+Q: `quit(0)`, the ordinary exit path) and "app.minimize" (the focused
  // window) are there from the start; the menus of app_menu.h name them.
  GtkApplication* application() const;
  // Makes `bar` the application's menu bar, shown in every window made before or after.
  void set_menubar(GMenuModel* bar);

  // --- main thread: windows ---
  std::expected<void, std::string> create_window(const WindowSpec& spec);
  std::expected<void, std::string> show(std::string_view label);
  std::expected<void, std::string> hide(std::string_view label);
  std::expected<void, std::string> unminimize(std::string_view label);
  std::expected<void, std::string> focus(std::string_view label);
  std::expected<void, std::string> close(std::string_view label);
  // True when the window labelled `label` exists and has the keyboard focus of the desktop.
  bool is_active(std::string_view label);
  // The window's area under its transparent web view (null when it has none) and the web view itself,
  // for drawing under the page; none when there is no such window.
  struct NativeWidgets {
    GtkWidget* host = nullptr;
    WebKitWebView* view = nullptr;
  };
  std::optional<NativeWidgets> native_widgets(std::string_view label);
  // Runs `script` in the window's page (tests and measurements); the result is dropped.
  std::expected<void, std::string> evaluate(std::string_view label, std::string_view script);

  // The channel the page of `window` created with this id (a command argument {"__channel": id}).
  // Sends on it work from any thread. Fails when the window does not exist.
  std::expected<std::shared_ptr<Channel>, std::string> channel(std::string_view window, std::uint32_t id);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace dovrin::desktop::shell
