#include "desktop/main/program.h"

#include <csignal>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/avatar/cache.h"
#include "desktop/commands/commands.h"
#include "desktop/doorbell/doorbell.h"
#include "desktop/entry/window_icons.h"
#include "desktop/files/open_file.h"
#include "desktop/files/schemes.h"
#include "desktop/hotkey/hotkey.h"
#include "desktop/notify/notifier.h"
#include "desktop/main/app_model.h"
#include "desktop/intent/intent.h"
#include "desktop/main/args.h"
#include "desktop/main/run_app.h"
#include "desktop/main/system_setup.h"
#include "desktop/menu/call_menu.h"
#include "desktop/shell/bridge_script.h"
#include "desktop/shell/drawing_mode.h"
#include "desktop/shell/shell.h"
#include "desktop/video/mini_window.h"
#include "desktop/meters/gtk_meters.h"
#include "desktop/native_video/native_wiring.h"
#include "desktop/updates/restart.h"
#include "desktop/updates/updates.h"
#include "desktop/video/video_channel.h"
#include "desktop/video/window_commands.h"
#include "desktop/video/windows.h"
#include "desktop/view/action_reader.h"
#include "runtime/try.h"

namespace {

using namespace dovrin;
using namespace dovrin::desktop;
using App = Desktop<AppModel>;

// What the start hands to the shell: the command line's links, what a later start says it did not pass
// on, and the variables set for the web view that programs opened from the window must not inherit.
struct CommandLine {
  std::vector<std::string> urls;
  std::string handed_over_notice;
  std::vector<std::string> web_view_variables;
};

// The page commands over the desktop's bridge, doorbell and updater.
commands::Hooks command_hooks(App& app, const std::shared_ptr<updates::Updates>& updater, const CommandLine& line) {
  return commands::Hooks{
      .hello = [&app] { hello(app.bridge()); },
      .latest = [&app](std::string_view kind, std::uint64_t seen) { return doorbell::latest(kind, seen, app.bell()); },
      .dispatch = [&app](const std::string& window, proto::json::Value* args) -> std::expected<void, std::string> {
        if (!args) return std::unexpected(std::string(view::kDispatchBytesError));
        auto action = TRY(view::read_dispatch(*args));
        return dispatch(std::move(action), app.bridge(), window);
      },
      .offer_event =
          [&app](appcore::Event event) {
            using Intent = App::Intent;
            return app.bridge().offer(Intent{Intent::Event{std::move(event)}}).has_value();
          },
      .open = links::opener(line.web_view_variables),
      .update_check = [updater] { updater->update_check(); },
      .update_status = [updater] { return updater->update_status(); },
      .update_install = [updater] { updater->update_install(); },
  };
}

// The mini logic's flags published by the core loop; leaving the call closes a compact window it opened.
class MiniPiece final : public MiniWindow {
 public:
  explicit MiniPiece(desktop::video::Windows windows) : windows_(std::move(windows)) {}
  void publish(const mini::CallVideo& flags) override {
    if (windows_.mini().publish(flags)) mini::close(windows_);
  }

 private:
  desktop::video::Windows windows_;
};

// The hot key, the notifications' clicks, the links the program opened with and the compact window:
// handed to the application, and started by the setup once the shell runs.
SetupHooks setup_hooks(App& app, shell::Shell& window, const desktop::video::Windows& windows) {
  auto hotkey = std::make_unique<hotkey::Hotkey>(
      [&app](appcore::Event event) { app.bridge().offer_event(std::move(event)); }, hotkey::system_shortcuts);
  SetupHooks setup;
  setup.hotkey_start = [key = hotkey.get(), shell = &window] { key->start(*shell); };
  app.set_hotkey(std::move(hotkey));
  setup.notify_setup = [&app, shell = &window] {
    notify::setup(notify::Clicks{.shell = shell,
                                 .show_main = [&app] { app.menu().show_main(); },
                                 .send = [&app](appcore::Event event) { app.bridge().offer_event(std::move(event)); }});
  };
  app.set_notices(std::make_unique<notify::Notifier>(window));
  setup.opened_urls = [shell = &window]() -> std::expected<std::vector<std::string>, std::string> {
    return shell->opened_urls();
  };
  setup.compact_mode = [windows](std::function<void(std::expected<void, std::string>)> done) {
    windows.compact_mode(true, std::move(done));
  };
  return setup;
}

std::expected<BuiltShell, std::string> build_shell(const CommandLine& line, const Args& args, App& app,
                                                   updates::Restart& restart, StartUpdater start_updater) {
  shell::ShellOptions options;
  options.windows = {shell::WindowSpec{.label = "main"}};
  options.urls = line.urls;
  options.handed_over_notice = line.handed_over_notice;
  options.window_icons = entry::window_icons();
  if (args.motion) options.page_start_scripts.push_back(shell::motion_script(*args.motion));
  // DOVRIN_PAGE_MODULE=off: the pages' processes run without the shell's module, so commands, events
  // and channel messages take the scripts and the ipc scheme, for looking into a fault of one way or
  // setting the two against each other.
  if (const char* module = std::getenv("DOVRIN_PAGE_MODULE"); module && std::string_view(module) == "off")
    options.page_extension = false;
  options.ephemeral_storage = args.smoke;
  files::add_schemes(options.schemes, app.file_target(),
                     std::make_shared<files::Cache>(files::cache_dir(), appcore::avatar::cache_dir()));
  files::start_cache_clean(files::cache_dir());
  auto window = std::make_unique<shell::Shell>(std::move(options));
  // The updater exists before the page can send a command; an install ends in a restart after the
  // ordinary exit path.
  auto restart_after_install = [&restart, shell = window.get()](const updates::InstallRoot& root) {
    restart.request(root);
    shell->quit(0);
  };
  auto updater = start_updater(*window, args.smoke, std::move(restart_after_install));
  auto native = native_video::gtk_native_video(*window);
  desktop::video::VideoChannel frames(native);
  desktop::video::Windows windows(*window, frames);
  app.set_video_sink(frames.sink());
  app.set_mini(std::make_unique<MiniPiece>(windows));
  app.set_menu(std::make_unique<menu::CallMenuBar>(menu::shell_hooks(
      *window, [windows](bool on, menu::CompactDone done) { windows.compact_mode(on, std::move(done)); },
      [&app](CallCmd cmd) { (void)app.bridge().offer(App::Intent{App::Intent::Call{cmd}}); })));
  commands::Hooks hooks = command_hooks(app, updater, line);
  desktop::video::add_window_commands(hooks, *window, frames, windows);
  native_video::add_native_video_command(hooks, native);
  auto meters = std::make_shared<meters::NativeMeters>(*window, rt::system_clock());
  // DOVRIN_NATIVE_METERS=off: the command is unknown, so the pages draw their meters themselves, for
  // setting the two ways against each other in one program.
  if (const char* drawn = std::getenv("DOVRIN_NATIVE_METERS"); !drawn || std::string_view(drawn) != "off") {
    hooks.native_meters = [meters](const std::string& label, std::vector<meters::Place> list) {
      return meters->place(label, std::move(list));
    };
    app.set_meters(meters);
  }
  window->set_command_handler(
      [set = std::make_shared<commands::CommandSet>(std::move(hooks))](shell::Call call, shell::Responder reply) {
        (*set)(std::move(call), std::move(reply));
      });
  native_video::handle_window_events(*window, windows, native,
                                     [meters](std::string_view label) { meters->destroyed(label); });
  window->set_links_handler([&app](std::string json_list) { app.on_deep_link(json_list); });
  SetupHooks setup = setup_hooks(app, *window, windows);
  return BuiltShell{std::move(window), std::move(setup), [windows] { windows.close_and_wait(); }};
}

}  // namespace

int dovrin::desktop::program_main(int argc, char** argv, StartUpdater start_updater) {
  // A peer that closed its end (a display, a helper process) shows as a failed write, not the end of the app.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> web_view_variables = shell::set_web_process_environment(shell::machine_drawing_mode());
  std::vector<std::string_view> argv_views(argv, argv + argc);
  const auto after_program = std::span(argv_views).subspan(argv_views.empty() ? 0 : 1);
  const CommandLine line{deep_links(after_program), handed_over_notice(after_program), std::move(web_view_variables)};
  updates::Restart restart;
  AppParts<AppModel> parts{
      .build_shell = [&line, &restart, start_updater](
                         const Args& args, App& app) { return build_shell(line, args, app, restart, start_updater); },
      .make_model =
          [](const std::optional<std::filesystem::path>& dir) {
            return std::make_unique<AppModel>(dir, system_core_setup());
          },
      .on_end = [&restart, argv](int status) { return restart.exec_if_requested(argv, status); },
  };
  return run_app<AppModel>(argv_views, std::getenv("DOVRIN_SMOKE") != nullptr, std::move(parts));
}
