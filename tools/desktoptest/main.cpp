// dovrin-desktoptest: the application's real core and core loop with the desktop pieces (the push-to-talk
// hot key, notifications and the launcher badge) in a GTK window whose page is a recorder, driven over
// standard input. Run it under Xvfb and a
// private session bus.
//
//   dovrin-desktoptest --config-dir DIR
//
// Output lines: "READY" once the set-up step ran; "KEY press" / "KEY release" for each press and release
// of the grabbed key; "EVENT PttDown" / "EVENT PttUp" for each event the hot key offers the core; "SEEN main view pttHeld=.. pttKeyActive=.. pttKeyError=.." whenever those View
// members change as the page pulls the View; "SEEN main openChat N" for each such event the page hears.
// "EVENT OpenText N" for a notification click's event; "SHOW main" when a click brings the window forward.
// Input lines: "dispatch ACTION_JSON" offers a page action to the core as the command `dispatch` does;
// "notify CHANNEL TITLE|BODY" queues a notification as the core does; "badge N" makes N the badge count
// the core reports from then on.
// The log goes to DIR/desktop.log.

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/commands/commands.h"
#include "desktop/doorbell/doorbell.h"
#include "desktop/hotkey/hotkey.h"
#include "desktop/main/app_model.h"
#include "desktop/intent/intent.h"
#include "desktop/main/run_app.h"
#include "desktop/notify/notifier.h"
#include "desktop/shell/arguments.h"
#include "desktop/shell/shell.h"
#include "desktop/view/action_reader.h"
#include "proto/json.h"

namespace {

using namespace dovrin;
using namespace dovrin::desktop;

// The real model with notifications and a badge count the test hands in, queued as the core queues its
// own.
class TestModel : public AppModel {
 public:
  using AppModel::AppModel;

  static void add(appcore::Notification n) {
    std::lock_guard lock(mutex_);
    injected_.push_back(std::move(n));
  }
  static void set_badge(std::uint64_t n) {
    std::lock_guard lock(mutex_);
    badge_ = n;
  }
  void notify(Notices& notices) {
    std::optional<std::uint64_t> badge;
    {
      std::lock_guard lock(mutex_);
      for (appcore::Notification& n : injected_) core.state.notifications.push_back(std::move(n));
      injected_.clear();
      badge = badge_;
    }
    if (!badge) return AppModel::notify(notices);
    for (const appcore::Notification& n : std::exchange(core.state.notifications, {})) notices.show(n);
    notices.badge(*badge);
  }

 private:
  static inline std::mutex mutex_;
  static inline std::vector<appcore::Notification> injected_;
  static inline std::optional<std::uint64_t> badge_;
};

using App = Desktop<TestModel>;

void say(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Offers `event` to the core, saying which it was.
void offer(App& app, appcore::Event event) {
  if (std::holds_alternative<appcore::Event::PttDown>(event.value)) say("EVENT PttDown");
  if (std::holds_alternative<appcore::Event::PttUp>(event.value)) say("EVENT PttUp");
  if (auto* open = std::get_if<appcore::Event::OpenText>(&event.value))
    say("EVENT OpenText " + std::to_string(open->channel_id));
  app.bridge().offer_event(std::move(event));
}

// Standard input's commands, until it ends.
void read_commands(App& app) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.starts_with("dispatch ")) {
      auto args = proto::json::parse("{\"action\":" + line.substr(9) + "}");
      if (!args) {
        say("ERROR dispatch: not JSON");
        continue;
      }
      auto action = view::read_dispatch(*args);
      if (!action) {
        say("ERROR dispatch: " + action.error());
        continue;
      }
      if (auto sent = dispatch(std::move(*action), app.bridge()); !sent) say("ERROR dispatch: " + sent.error());
    } else if (line.starts_with("notify ")) {
      // notify CHANNEL TITLE|BODY
      std::istringstream in(line.substr(7));
      std::uint64_t channel = 0;
      std::string rest;
      in >> channel;
      std::getline(in >> std::ws, rest);
      const auto bar = rest.find('|');
      TestModel::add(appcore::Notification{.title = rest.substr(0, bar),
                                           .body = bar == std::string::npos ? "" : rest.substr(bar + 1),
                                           .channel = static_cast<std::uint32_t>(channel)});
    } else if (line.starts_with("badge ")) {
      TestModel::set_badge(std::stoull(line.substr(6)));
    }
  }
}

std::expected<BuiltShell, std::string> build_shell(App& app) {
  shell::ShellOptions options;
  options.application_id = "org.dovrin.desktoptest";
  options.single_instance = false;
  options.windows = {shell::WindowSpec{.label = "main", .page = "recorder.html", .width = 800, .height = 600}};
  const std::string dir = DOVRIN_DESKTOPTEST_PAGE_DIR;
  options.extra_pages.emplace("/recorder.html", shell::ExtraPage{"text/html", read_file(dir + "/recorder.html"), {}});
  options.extra_pages.emplace("/recorder.js", shell::ExtraPage{"text/javascript", read_file(dir + "/recorder.js"), {}});
  auto window = std::make_unique<shell::Shell>(std::move(options));

  auto commands = std::make_shared<commands::CommandSet>(commands::Hooks{
      .hello = [&app] { hello(app.bridge()); },
      .latest = [&app](std::string_view kind, std::uint64_t seen) { return doorbell::latest(kind, seen, app.bell()); },
      .dispatch = nullptr,
      .offer_event =
          [&app](appcore::Event event) {
            return app.bridge().offer(App::Intent{App::Intent::Event{std::move(event)}}).has_value();
          },
  });
  window->set_command_handler([commands](shell::Call call, shell::Responder reply) {
    if (call.command == "test_seen") {
      auto args = shell::Arguments::of(call);
      if (!args) return reply.fail(args.error());
      auto text = args->get<std::string>("text");
      if (!text) return reply.fail(text.error());
      say("SEEN " + *text);
      return reply.json("null");
    }
    (*commands)(std::move(call), std::move(reply));
  });

  // The real key grabs, with each press and release they deliver said on the way.
  const auto shortcuts = [](hotkey::KeyHandler on_key) {
    return hotkey::system_shortcuts([on_key = std::move(on_key)](bool pressed) {
      say(pressed ? "KEY press" : "KEY release");
      on_key(pressed);
    });
  };
  auto key =
      std::make_unique<hotkey::Hotkey>([&app](appcore::Event event) { offer(app, std::move(event)); }, shortcuts);
  SetupHooks setup;
  setup.notify_setup = [&app, shell = window.get()] {
    notify::setup(notify::Clicks{.shell = shell,
                                 .show_main = [] { say("SHOW main"); },
                                 .send = [&app](appcore::Event event) { offer(app, std::move(event)); }});
  };
  app.set_notices(std::make_unique<notify::Notifier>(*window));
  setup.hotkey_start = [key = key.get(), shell = window.get(), &app] {
    key->start(*shell);
    std::thread([&app] { read_commands(app); }).detach();
    say("READY");
  };
  app.set_hotkey(std::move(key));
  return BuiltShell{std::move(window), std::move(setup)};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> argv_views(argv, argv + argc);
  AppParts<TestModel> parts{
      .build_shell = [](const Args&, App& app) { return build_shell(app); },
      .make_model = [](const std::optional<std::filesystem::path>& dir) { return std::make_unique<TestModel>(dir); },
  };
  const int status = run_app<TestModel>(argv_views, false, std::move(parts));
  std::fflush(nullptr);
  // The command reader may still wait on standard input.
  std::_Exit(status);
}
