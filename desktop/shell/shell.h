#pragma once
// The window shell: one GTK application (single instance on the session bus) with one WebKit web
// context, whose windows each show the embedded page in a transparent web view above a black host area.
//
//   shell::Shell shell({.page_start_scripts = {motion_script}});
//   shell.set_command_handler(commands);         // every page command, on the main thread
//   shell.set_ready_handler([&](std::vector<std::string> urls) { start_core(urls); });
//   return shell.run(argv_urls, {main_window});   // returns when the application has ended
//
// Pages are served from memory on app://localhost/; commands arrive over the `ipc` scheme; events and
// channel messages go into the pages by script evaluation. Calls marked "any thread" post their work
// to the main loop and never wait for it; every other call belongs to the main thread.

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
};

// Something that happened to a window, reported to the window event handler.
enum class WindowEvent : std::uint8_t {
  Focused,
  Unfocused,
  Destroyed,  // the window is gone; its channels are closed
};

// A file the shell serves on app://localhost/ besides the embedded page (test pages).
struct ExtraPage {
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // sent after Content-Type
};

struct ShellOptions {
  std::string application_id = "org.dovrin.desktop";
  // Scripts every page runs at document start, after the bridge (for example the motion setting).
  std::vector<std::string> page_start_scripts;
  // Served by path ("/bridge-test.html") before the embedded page's files.
  std::map<std::string, ExtraPage, std::less<>> extra_pages;
  // A remote instance hands its links to the first one; tests running side by side turn this off.
  bool single_instance = true;
};

class Shell {
 public:
  explicit Shell(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // --- before run ---
  void set_command_handler(CommandHandler handler);
  // Called once on the main thread when the loop runs and the start windows exist, with the "dovrin:"
  // links the first instance was started with.
  void set_ready_handler(std::function<void(std::vector<std::string> urls)> handler);
  // Called on the first instance with the links a later instance was started with, as one JSON list.
  void set_links_handler(std::function<void(std::string json_list)> handler);
  void set_window_event_handler(std::function<void(std::string_view label, WindowEvent event)> handler);

  // Runs the application: a later instance hands `urls` to the first one and ends with 0; the first
  // creates `windows`, calls the ready handler and runs the loop until the application ends (every
  // window closed, request_exit or SIGTERM/SIGINT). Without a display GTK prints its error and the
  // answer is 1.
  int run(std::vector<std::string> urls, std::vector<WindowSpec> windows);

  // --- any thread ---
  // Runs `task` on the main thread later. False when the shell is gone or not running.
  bool post(std::move_only_function<void()> task);
  // Calls the listeners of `event` in every window, or only in `only_window` (addressed to it alone).
  void emit(std::string event, std::string payload_json, std::optional<std::string> only_window = std::nullopt);
  // Ends the loop; run returns `status`.
  void request_exit(int status);

  // --- main thread: windows ---
  std::expected<void, std::string> create_window(const WindowSpec& spec);
  bool has_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  std::expected<void, std::string> show(std::string_view label);
  std::expected<void, std::string> hide(std::string_view label);
  std::expected<void, std::string> unminimize(std::string_view label);
  std::expected<void, std::string> focus(std::string_view label);
  std::expected<void, std::string> close(std::string_view label);
  std::expected<void, std::string> set_title(std::string_view label, std::string_view title);
  std::expected<void, std::string> set_keep_above(std::string_view label, bool above);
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
