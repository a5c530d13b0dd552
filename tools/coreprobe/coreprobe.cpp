// coreprobe: the application core's pieces from the command line, for debugging and outside checks.
//
//   coreprobe default-settings                 the default settings file, byte for byte
//   coreprobe load-settings FILE               FILE loaded as the application loads it, written back in the
//                                              file's layout (log records on standard error)
//   coreprobe invite URL...                    each parsed invite as one JSON object per line, or ERR <reason>
//   coreprobe notify-body TEXT [--person ID=NAME]... [--files N]
//                                              the notification body for a chat text
//   coreprobe replay [--settings FILE] [--wall UNIX_S] [--fields F,...] [--view KEY,...]
//                                              a fresh application state through the events on standard
//                                              input (replay/replay.h)
//   coreprobe core [--config-dir DIR] [--smoke] [--fields F,...] [--view KEY,...]
//                                              the same events through a real core in real time
//                                              (core_run.h)
//   coreprobe backend [--config-dir DIR]       the backend running the commands on standard input,
//                                              printing what its polls return (backend/backend_probe.h)
//   coreprobe shuffle STATE MODE...            the voice test's shuffle of MODE... from generator state STATE
//   coreprobe initial-view                     the View JSON right after the core is made without a
//                                              configuration folder, then a line feed
//   coreprobe read-action [--args] [JSON]      JSON (else each standard-input line) read as a dispatch
//                                              call's "action" (with --args: as its whole argument
//                                              object): OK ["type",field...] or ERR <text>
//   coreprobe route [--args] [JSON]            as read-action, then routed: OK ["Event",["Join",7]],
//                                              ["Test",[...]], ["ToggleMute"], ["Invalid","text"], ...

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/invite.h"
#include "appcore/notify.h"
#include "appcore/settings.h"
#include "appcore/core/core.h"
#include "desktop/view/action_reader.h"
#include "desktop/view/builder.h"
#include "desktop/view/route.h"
#include "proto/json.h"
#include "tools/args/number.h"
#include "tools/coreprobe/backend/backend_probe.h"
#include "tools/coreprobe/core_run.h"
#include "tools/coreprobe/replay/forms.h"
#include "tools/coreprobe/replay/replay.h"
#include "tools/coreprobe/replay/view_members.h"
#include "tools/coreprobe/shuffle.h"

namespace {

using namespace dovrin;

constexpr std::string_view kUsage =
    "usage: coreprobe default-settings\n"
    "       coreprobe load-settings FILE\n"
    "       coreprobe invite URL...\n"
    "       coreprobe notify-body TEXT [--person ID=NAME]... [--files N]\n"
    "       coreprobe replay [--settings FILE] [--wall UNIX_S] [--fields F,...] [--view KEY,...]\n"
    "       coreprobe core [--config-dir DIR] [--smoke] [--fields F,...] [--view KEY,...]\n"
    "       coreprobe backend [--config-dir DIR]\n"
    "       coreprobe shuffle STATE MODE...\n"
    "       coreprobe initial-view\n"
    "       coreprobe read-action [--args] [JSON]\n"
    "       coreprobe route [--args] [JSON]\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

using tools::parse_number;

int invite(const std::vector<std::string_view>& urls) {
  int rc = 0;
  for (auto url : urls) {
    auto parsed = appcore::invite::parse(url);
    if (!parsed) {
      std::cout << "ERR " << parsed.error().text() << '\n';
      rc = 1;
      continue;
    }
    using appcore::Invite;
    std::string line;
    proto::json::Writer w(line);
    coreprobe::write_object(
        w, *parsed,
        std::tuple{coreprobe::named("address", &Invite::address), coreprobe::named("name", &Invite::name),
                   coreprobe::named("token", &Invite::token), coreprobe::named("server_name", &Invite::server_name)});
    std::cout << line << '\n';
  }
  return rc;
}

int notify_body(const std::vector<std::string_view>& args) {
  std::optional<std::string_view> text;
  std::vector<proto::control::PersonInfo> people;
  std::size_t files = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--person" && i + 1 < args.size()) {
      std::string_view spec = args[++i];
      auto eq = spec.find('=');
      std::uint32_t id = 0;
      if (eq == std::string_view::npos || !parse_number(spec.substr(0, eq), id)) return usage();
      proto::control::PersonInfo person;
      person.id = id;
      person.name = std::string(spec.substr(eq + 1));
      people.push_back(std::move(person));
    } else if (args[i] == "--files" && i + 1 < args.size()) {
      if (!parse_number(args[++i], files)) return usage();
    } else if (!text) {
      text = args[i];
    } else {
      return usage();
    }
  }
  if (!text) return usage();
  std::cout << appcore::notify::body(*text, files, people) << '\n';
  return 0;
}

int replay(const std::vector<std::string_view>& args) {
  coreprobe::ReplayOptions options;
  std::optional<std::vector<coreprobe::ChosenField>> fields;
  std::optional<std::vector<std::string>> view;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return usage();
    const std::string_view value = args[i + 1];
    if (args[i] == "--settings" && !options.settings) {
      options.settings = std::filesystem::path(value);
    } else if (args[i] == "--wall") {
      if (!parse_number(value, options.wall_unix_secs)) return usage();
    } else if (args[i] == "--fields" && !fields) {
      fields = coreprobe::find_state_fields(value);
      if (!fields) return usage();
    } else if (args[i] == "--view" && !view) {
      view = coreprobe::find_view_members(value);
      if (!view) return usage();
    } else {
      return usage();
    }
    ++i;
  }
  options.fields = fields ? std::move(*fields) : coreprobe::default_state_fields();
  if (view) options.view = std::move(*view);
  return coreprobe::replay(options, std::cin, std::cout);
}

int core(const std::vector<std::string_view>& args) {
  coreprobe::CoreRunOptions options;
  std::optional<std::vector<coreprobe::ChosenField>> fields;
  std::optional<std::vector<std::string>> view;
  bool smoke = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--smoke" && !smoke) {
      smoke = true;
      continue;
    }
    if (i + 1 >= args.size()) return usage();
    const std::string_view value = args[++i];
    if (args[i - 1] == "--config-dir" && !options.config_dir) {
      options.config_dir = std::filesystem::path(value);
    } else if (args[i - 1] == "--fields" && !fields) {
      fields = coreprobe::find_state_fields(value);
      if (!fields) return usage();
    } else if (args[i - 1] == "--view" && !view) {
      view = coreprobe::find_view_members(value);
      if (!view) return usage();
    } else {
      return usage();
    }
  }
  options.save = !smoke;
  options.fields = fields ? std::move(*fields) : coreprobe::default_state_fields();
  if (view) options.view = std::move(*view);
  return coreprobe::run_core(options, std::cin, std::cout);
}

int backend(const std::vector<std::string_view>& args) {
  coreprobe::BackendProbeOptions options;
  if (args.size() == 2 && args[0] == "--config-dir") {
    options.config_dir = std::filesystem::path(args[1]);
  } else if (!args.empty()) {
    return usage();
  }
  return coreprobe::backend_probe(options, std::cin, std::cout);
}

int initial_view() {
  appcore::Core core(std::make_shared<const std::function<void()>>([] {}), std::nullopt);
  std::string json;
  view::view(core, rt::SystemClock{}.now()).serialize(json);
  std::cout << json << '\n' << std::flush;
  core.shutdown(false);
  return 0;
}

// One action text: OK and the action (or its routing), or ERR and the first failure's text.
std::string action_line(std::string_view text, bool whole_args, bool routed) {
  auto value = proto::json::parse(text);
  if (!value) return "ERR " + value.error().text();
  auto action = whole_args ? view::read_dispatch(*value) : view::read_action(*value);
  if (!action) return "ERR " + action.error();
  if (!routed) return "OK " + view::action_text(*action);
  return "OK " + view::routed_text(view::route(std::move(*action)));
}

int actions(std::vector<std::string_view> args, bool routed) {
  bool whole_args = false;
  if (!args.empty() && args.front() == "--args") {
    whole_args = true;
    args.erase(args.begin());
  }
  if (args.size() > 1) return usage();
  if (args.size() == 1) {
    std::cout << action_line(args[0], whole_args, routed) << '\n';
    return 0;
  }
  for (std::string line; std::getline(std::cin, line);) std::cout << action_line(line, whole_args, routed) << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  std::vector<std::string_view> args(argv + 2, argv + argc);
  if (command == "default-settings" && args.empty()) {
    std::cout << appcore::Settings{}.to_json() << std::flush;
    return 0;
  }
  if (command == "load-settings" && args.size() == 1) {
    std::cout << appcore::Settings::load(std::filesystem::path(args[0])).to_json() << std::flush;
    return 0;
  }
  if (command == "invite" && !args.empty()) return invite(args);
  if (command == "notify-body") return notify_body(args);
  if (command == "replay") return replay(args);
  if (command == "core") return core(args);
  if (command == "backend") return backend(args);
  if (command == "shuffle" && !args.empty()) {
    const int rc = coreprobe::shuffle(args);
    return rc == 2 ? usage() : rc;
  }
  if (command == "initial-view" && args.empty()) return initial_view();
  if (command == "read-action") return actions(args, false);
  if (command == "route") return actions(args, true);
  return usage();
}
