// dovrin-shelltest: the window shell with a test page that drives the script bridge case by case.
//
//   dovrin-shelltest [--page PATH] [--motion reduced|full] [--exit-after SECONDS] [--cases a,b]
//                    [--single-instance ID] [--channel-scripts on] [--page-extension-dir DIR]
//                    [--serve DIR] [--compositing always] [LINK...]
//   dovrin-shelltest --windows [--menu] [--single-instance ID]
//   dovrin-shelltest --files SERVER|- SESSION URLFILE      (the image schemes; see files_mode.cpp)
//
// Each case's outcome is printed as "RESULT ok|FAIL name detail"; after the last one "DONE failures=N"
// and the status is 0 only when every case passed. With --page index.html it shows the application's
// own page instead (for screenshots), ending after --exit-after seconds. With --single-instance the
// application id is ID and a second start hands its "dovrin:" links to the first, which prints
// "LINKS <json list>" and ends. "READY" says that the loop runs and the windows exist. With
// --channel-scripts on, channel messages go as scripts with Base64 text, as to a page whose process
// lacks the shell's module; --page-extension-dir looks for that module in DIR. --serve DIR serves the
// files below DIR at app://localhost/served/ (a built page of a benchmark: --page served/index.html),
// without the application's policy; --compositing always makes the view composite with GL whatever the
// machine has, as the window does while native tiles lie under its page.
//
// With --windows every window's page is a recorder (page/windows-test.*) that subscribes to video and
// reports events and frames as "SEEN <label> ...", while standard input drives the compact and screen
// windows, the mini logic's flags and the frame sink, one command a line (see `Driver`). With --menu the
// application has the call menu and menu-bar item too ("MENU ok" or "MENU ERR text" before "READY"); its
// call commands are printed as "CALL <number>". With --single-instance ID a second start without a link
// brings the application forward, and one with links has them printed as "LINKS <json list>".

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include "desktop/assets/assets.h"
#include "desktop/commands/commands.h"
#include "desktop/doorbell/doorbell.h"
#include "desktop/menu/call_menu.h"
#include "desktop/video/mini_window.h"
#include "desktop/native_video/native_wiring.h"
#include "desktop/shell/arguments.h"
#include "desktop/shell/bridge_script.h"
#include "desktop/shell/shell.h"
#include "desktop/video/video_channel.h"
#include "desktop/video/window_commands.h"
#include "desktop/video/windows.h"
#include "proto/json.h"
#include "runtime/thread.h"
#include "tools/shelltest/files_mode.h"

using namespace dovrin;
using namespace dovrin::desktop;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Options {
  std::string page = "bridge-test.html";
  std::string motion;
  std::string cases;
  std::string single_instance;
  std::vector<std::string> links;
  int exit_after = 0;
  bool windows = false;
  bool menu = false;
  bool channel_scripts = false;
  std::string page_extension_dir;
  std::string serve;
  bool composite = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name.starts_with("dovrin:")) {
      o.links.push_back(name);
      continue;
    }
    if (name == "--windows") {
      o.windows = true;
      continue;
    }
    if (name == "--menu") {
      o.menu = true;
      continue;
    }
    if (i + 1 >= argc) break;
    const std::string value = argv[++i];
    if (name == "--page")
      o.page = value;
    else if (name == "--motion")
      o.motion = value;
    else if (name == "--cases")
      o.cases = value;
    else if (name == "--exit-after")
      o.exit_after = std::atoi(value.c_str());
    else if (name == "--single-instance")
      o.single_instance = value;
    else if (name == "--channel-scripts")
      o.channel_scripts = value == "on";
    else if (name == "--page-extension-dir")
      o.page_extension_dir = value;
    else if (name == "--serve")
      o.serve = value;
    else if (name == "--compositing")
      o.composite = value == "always";
  }
  return o;
}

// Every file below `dir` as a page of its own at /served/<path>, typed by its name's ending.
void serve_folder(const std::string& dir, std::map<std::string, shell::ExtraPage, std::less<>>& pages) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    const char* type = ext == ".html"  ? "text/html; charset=utf-8"
                       : ext == ".js"  ? "text/javascript"
                       : ext == ".css" ? "text/css"
                                       : "application/octet-stream";
    const std::string path = fs::relative(entry.path(), dir).generic_string();
    pages["/served/" + path] = {type, read_file(entry.path().string()), {}};
  }
}

// One line on standard output, whole, from any thread.
void say(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Hexadecimal text as bytes; none when it is not.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(std::string(text.substr(i, 2)).c_str(), "%2x", &value) != 1) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

// The message of number `n` with `size` bytes: n in the first four bytes, (n & 255) in the rest.
std::vector<std::uint8_t> numbered_message(std::uint32_t n, std::size_t size) {
  std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, 4));
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
  for (std::size_t k = 4; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(n * 31 + k * 7);
  return bytes;
}

// The application's commands with a real doorbell; events meant for the core are printed instead.
commands::Hooks application_hooks(doorbell::Doorbell& bell) {
  return commands::Hooks{
      .hello =
          [] {
            std::printf("HELLO\n");
            std::fflush(stdout);
          },
      .latest = [&bell](std::string_view kind, std::uint64_t seen) { return doorbell::latest(kind, seen, bell); },
      .dispatch = nullptr,
      .offer_event =
          [](appcore::Event event) {
            if (auto* a = std::get_if<appcore::Event::AttachFile>(&event.value))
              std::printf("EVENT AttachFile name=%s mime=%s bytes=%zu\n", a->name.c_str(), a->mime.c_str(),
                          a->bytes->size());
            if (auto* p = std::get_if<appcore::Event::SetAvatarPhoto>(&event.value))
              std::printf("EVENT SetAvatarPhoto mime=%s bytes=%zu\n", p->mime.c_str(), p->bytes->size());
            std::fflush(stdout);
            return true;
          },
  };
}

struct TestCommands {
  shell::Shell& shell;
  doorbell::Doorbell& bell;
  commands::CommandSet application;
  int failures = 0;
  int results = 0;

  void operator()(shell::Call call, shell::Responder reply) {
    if (!call.command.starts_with("test_")) return application(std::move(call), std::move(reply));
    if (call.command == "test_raw") return raw(call, reply);
    auto args = shell::Arguments::of(call);
    if (!args) return reply.fail(args.error());
    if (call.command == "test_result") return result(*args, reply);
    if (call.command == "test_seen") {
      auto text = args->get<std::string>("text");
      if (!text) return reply.fail(text.error());
      say("SEEN " + *text);
      return reply.json("null");
    }
    if (call.command == "test_done") {
      std::printf("DONE failures=%d results=%d\n", failures, results);
      std::fflush(stdout);
      shell.quit(failures == 0 && results > 0 ? 0 : 2);
      return reply.json("null");
    }
    if (call.command == "test_echo") return reply.json(std::string(call.text().empty() ? "{}" : call.text()));
    if (call.command == "test_typed") {
      auto count = args->get<std::uint32_t>("count");
      if (!count) return reply.fail(count.error());
      return reply.json(std::to_string(*count));
    }
    if (call.command == "test_later") {
      auto value = args->get<std::uint32_t>("value");
      if (!value) return reply.fail(value.error());
      rt::spawn_named("test-later", [reply = std::move(reply), v = *value]() mutable {
        reply.json(std::to_string(v + 1));
      }).detach();
      return;
    }
    if (call.command == "test_emit") {
      auto event = args->get<std::string>("event");
      if (!event) return reply.fail(event.error());
      const proto::json::Value* payload = args->raw("payload");
      auto window = args->get<std::string>("window");
      std::string text = payload ? proto::json::to_string(*payload) : "null";
      auto sent = window ? shell.emit_to(*window, *event, std::move(text)) : shell.emit(*event, std::move(text));
      if (!sent) return reply.fail(sent.error());
      return reply.json("null");
    }
    if (call.command == "test_emit_burst") {
      auto event = args->get<std::string>("event");
      auto count = args->get<std::uint32_t>("count");
      if (!event || !count) return reply.fail("test_emit_burst needs an event and a count");
      for (std::uint32_t n = 0; n < *count; ++n) {
        if (auto sent = shell.emit(*event, fmt::format("{{\"n\":{}}}", n)); !sent) return reply.fail(sent.error());
      }
      return reply.json("null");
    }
    if (call.command == "test_channel" || call.command == "test_channel_flood") return channel(call, *args, reply);
    if (call.command == "test_ring") {
      auto slot = args->get<std::string>("slot");
      const proto::json::Value* value = args->raw("value");
      if (!slot || !value || !bell.find(*slot)) return reply.fail("test_ring needs a slot and a value");
      // Rung from another thread, as the core loop does.
      rt::spawn_named("test-ring", [this, slot = bell.find(*slot), text = proto::json::to_string(*value)] {
        doorbell::ring_text(shell, *slot, text);
      }).join();
      return reply.json("null");
    }
    reply.fail(shell::unknown_command(call.command));
  }

  void result(shell::Arguments& args, shell::Responder& reply) {
    auto name = args.get<std::string>("name");
    auto ok = args.get<bool>("ok");
    auto detail = args.get<std::string>("detail");
    if (!name || !ok || !detail) return reply.fail("bad result");
    ++results;
    if (!*ok) ++failures;
    std::printf("RESULT %s %s %s\n", *ok ? "ok" : "FAIL", name->c_str(), detail->c_str());
    std::fflush(stdout);
    reply.json("null");
  }

  void raw(const shell::Call& call, shell::Responder& reply) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : call.body) sum += b;
    std::string out = fmt::format("{{\"size\":{},\"sum\":{},\"name\":", call.body.size(), sum);
    proto::json::write_string(out, call.header("x-file-name").value_or(""));
    out += ",\"type\":";
    proto::json::write_string(out, call.header("x-file-type").value_or(""));
    out += "}";
    reply.json(std::move(out));
  }

  void channel(const shell::Call& call, shell::Arguments& args, shell::Responder& reply) {
    proto::json::Value* on_frame = args.raw("onFrame");
    proto::json::Value* id = on_frame ? on_frame->find("__channel") : nullptr;
    if (!id || !id->is_integer()) return reply.fail("onFrame is not a channel");
    auto channel = shell.channel(call.window, static_cast<std::uint32_t>(id->as_unsigned()));
    if (!channel) return reply.fail(channel.error());
    if (call.command == "test_channel_flood") {
      for (std::uint32_t n = 0; n < 1000; ++n) {
        if (auto sent = (*channel)->send(numbered_message(n, 1000)); !sent) {
          std::string text;
          proto::json::write_string(text, sent.error());
          return reply.json(std::move(text));
        }
      }
      return reply.json("null");
    }
    auto sizes = args.get<std::vector<std::uint32_t>>("sizes");
    if (!sizes) return reply.fail(sizes.error());
    // Sent from another thread as a session would, retrying while the page catches up.
    rt::spawn_named("test-channel", [ch = *channel, sizes = *sizes] {
      for (std::uint32_t n = 0; n < sizes.size(); ++n) {
        auto message = numbered_message(n, sizes[n]);
        while (true) {
          auto sent = ch->send(message);
          if (sent) break;
          if (sent.error() != "the channel is full") return;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      }
    }).detach();
    reply.json("null");
  }
};

// Standard input's commands in --windows mode, each answered with one line:
//   compact 1|0          the command compact_mode's task                 DONE compact ok | ERR text
//   popout               the command pop_out_screen's task               DONE popout ok | ERR text
//   close LABEL          asks the window to close                        DONE close
//   show LABEL           shows the window and gives it the focus         DONE show
//   flags S C V          the core's mini flags (setting, in call, video)  DONE flags
//   frame USER STREAM KEY TS AVCC DATA
//                        one frame through the installed sink (STREAM 0 screen, 1 camera; AVCC and DATA
//                        hexadecimal, "-" for none)                      SINK 1 | SINK 0
//   eval LABEL SCRIPT    runs the script in that window's page           DONE eval
//   state                the windows and the focused one                 STATE windows=a,b active=label|-
//   menu IN MUTED DEAF CAMERA SHARING MENU_BAR [CHANNEL]
//                        the call menu's state (flags 0 or 1)            DONE menu
//   quit                 ends the program
struct Driver {
  shell::Shell& shell;
  desktop::video::Windows windows;
  session::FrameSink sink;
  desktop::menu::CallMenuBar* menu = nullptr;

  static void done(const std::string& what, const std::expected<void, std::string>& result) {
    say("DONE " + what + (result ? std::string(" ok") : " ERR " + result.error()));
  }

  void line(const std::string& text) {
    std::istringstream in(text);
    std::string command;
    in >> command;
    if (command == "compact") {
      int on = 0;
      in >> on;
      windows.compact_mode(on != 0, [](std::expected<void, std::string> r) { done("compact", r); });
    } else if (command == "popout") {
      windows.pop_out_screen([](std::expected<void, std::string> r) { done("popout", r); });
    } else if (command == "close") {
      std::string label;
      in >> label;
      shell.post([this, label] { (void)shell.close(label); });
      say("DONE close");
    } else if (command == "show") {
      std::string label;
      in >> label;
      shell.post([this, label] {
        (void)shell.show(label);
        (void)shell.focus(label);
      });
      say("DONE show");
    } else if (command == "flags") {
      int setting = 0, in_call = 0, video = 0;
      in >> setting >> in_call >> video;
      if (windows.mini().publish({setting != 0, in_call != 0, video != 0})) mini::close(windows);
      say("DONE flags");
    } else if (command == "frame") {
      frame(in);
    } else if (command == "eval") {
      std::string label, script;
      in >> label;
      std::getline(in, script);
      shell.post([this, label, script] { (void)shell.evaluate(label, script); });
      say("DONE eval");
    } else if (command == "state") {
      std::string labels, active = "-";
      shell.post_and_wait([&] {
        for (const std::string& label : shell.window_labels()) {
          labels += (labels.empty() ? "" : ",") + label;
          if (shell.is_active(label)) active = label;
        }
      });
      say("STATE windows=" + labels + " active=" + active);
    } else if (command == "menu" && menu) {
      int flags[6] = {};
      for (int& flag : flags) in >> flag;
      MenuState state{.in_call = flags[0] != 0,
                      .muted = flags[1] != 0,
                      .deafened = flags[2] != 0,
                      .camera = flags[3] != 0,
                      .sharing = flags[4] != 0,
                      .menu_bar = flags[5] != 0,
                      .channel_name = std::nullopt};
      if (std::string channel; in >> std::ws && std::getline(in, channel) && !channel.empty())
        state.channel_name = channel;
      shell.post_and_wait([&] { menu->apply(state); });
      say("DONE menu");
    } else if (command == "quit") {
      shell.quit(0);
    } else {
      say("UNKNOWN " + text);
    }
  }

  void frame(std::istringstream& in) {
    std::uint32_t user = 0, ts = 0;
    int stream = 0, key = 0;
    std::string avcc, data;
    in >> user >> stream >> key >> ts >> avcc >> data;
    dovrin::video::reassemble::Frame f;
    f.ts = ts;
    f.key = key != 0;
    if (avcc != "-") f.parameter_sets = from_hex(avcc).value_or(std::vector<std::uint8_t>{});
    if (data != "-") f.data = from_hex(data).value_or(std::vector<std::uint8_t>{});
    const bool taken =
        (*sink)(user, stream ? proto::control::Stream::Camera : proto::control::Stream::Screen, std::move(f));
    say(taken ? "SINK 1" : "SINK 0");
  }
};

int run_windows(bool with_menu, const std::string& single_instance, const std::vector<std::string>& links) {
  shell::ShellOptions shell_options;
  shell_options.application_id = single_instance.empty() ? "org.dovrin.shelltest.windows" : single_instance;
  shell_options.single_instance = !single_instance.empty();
  shell_options.urls = links;
  const std::string dir = DOVRIN_SHELLTEST_PAGE_DIR;
  shell_options.extra_pages["/index.html"] = {"text/html; charset=utf-8",
                                              read_file(dir + "/windows-test.html"),
                                              {{"Content-Security-Policy", assets::page_policy()}}};
  // The screen window opens a document of its own; here it is the same test page.
  shell_options.extra_pages["/screen.html"] = shell_options.extra_pages["/index.html"];
  shell_options.extra_pages["/windows-test.js"] = {"text/javascript", read_file(dir + "/windows-test.js"), {}};
  shell_options.windows = {shell::WindowSpec{.label = "main", .page = "index.html?window=main", .title = "Shelltest"}};

  shell::Shell shell(std::move(shell_options));
  doorbell::Doorbell bell;
  auto native = native_video::gtk_native_video(shell);
  desktop::video::VideoChannel frames(native);
  desktop::video::Windows windows(shell, frames);
  commands::Hooks hooks = application_hooks(bell);
  desktop::video::add_window_commands(hooks, shell, frames, windows);
  native_video::add_native_video_command(hooks, native);
  TestCommands commands{shell, bell, commands::CommandSet(std::move(hooks))};
  shell.set_command_handler(std::ref(commands));
  shell.set_window_event_handler([windows, native](std::string_view label, shell::WindowEvent event) {
    const char* name = event == shell::WindowEvent::Focused     ? "focused"
                       : event == shell::WindowEvent::Unfocused ? "unfocused"
                                                                : "destroyed";
    say(fmt::format("WINDOW {} {}", label, name));
    desktop::video::on_window_event(windows, label, event);
    if (event == shell::WindowEvent::Destroyed) native->destroyed(label);
  });
  std::unique_ptr<desktop::menu::CallMenuBar> call_menu;
  if (with_menu) {
    call_menu = std::make_unique<desktop::menu::CallMenuBar>(desktop::menu::shell_hooks(
        shell, [windows](bool on, desktop::menu::CompactDone done) { windows.compact_mode(on, std::move(done)); },
        [](CallCmd cmd) { say(fmt::format("CALL {}", static_cast<int>(cmd))); }));
  }
  // Links handed over by a later start: printed, so that a test knows that start was handled.
  shell.set_links_handler([](std::string json_list) { say("LINKS " + json_list); });
  Driver driver{shell, windows, frames.sink(), call_menu.get()};
  const int status = shell.run(
      [&] {
        if (call_menu) {
          auto set_up = call_menu->setup();
          say(set_up ? std::string("MENU ok") : "MENU ERR " + set_up.error());
        }
        say("READY");
        rt::spawn_named("test-input", [&driver] {
          for (std::string line; std::getline(std::cin, line);) driver.line(line);
        }).detach();
      },
      nullptr);
  windows.close_and_wait();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--files") return dovrin::shelltest::run_files(argc - 2, argv + 2);
  const Options options = parse(argc, argv);
  if (options.windows) return run_windows(options.menu, options.single_instance, options.links);
  shell::ShellOptions shell_options;
  shell_options.application_id = options.single_instance.empty() ? "org.dovrin.shelltest" : options.single_instance;
  shell_options.single_instance = !options.single_instance.empty();
  shell_options.urls = options.links;
  shell_options.page_extension = !options.channel_scripts;
  shell_options.page_extension_dir = options.page_extension_dir;
  if (!options.motion.empty()) shell_options.page_start_scripts.push_back(shell::motion_script(options.motion));
  const std::string dir = DOVRIN_SHELLTEST_PAGE_DIR;
  // Under the page's own policy, sent as a header only: the test shows that WebKit enforces it.
  shell_options.extra_pages["/bridge-test.html"] = {"text/html; charset=utf-8",
                                                    read_file(dir + "/bridge-test.html"),
                                                    {{"Content-Security-Policy", assets::page_policy()}}};
  shell_options.extra_pages["/bridge-test.js"] = {"text/javascript", read_file(dir + "/bridge-test.js"), {}};

  if (!options.serve.empty()) serve_folder(options.serve, shell_options.extra_pages);

  std::string page = options.page;
  if (!options.cases.empty()) page += "?cases=" + options.cases;
  shell_options.windows = {shell::WindowSpec{.label = "main", .page = page}};

  shell::Shell shell(std::move(shell_options));
  doorbell::Doorbell bell;
  TestCommands commands{shell, bell, commands::CommandSet(application_hooks(bell))};
  shell.set_command_handler(std::ref(commands));
  shell.set_links_handler([&shell](std::string json_list) {
    std::printf("LINKS %s\n", json_list.c_str());
    std::fflush(stdout);
    shell.quit(0);
  });
  return shell.run(
      [&] {
        if (options.composite) {
          if (auto widgets = shell.native_widgets("main"); widgets && widgets->view)
            webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(widgets->view),
                                                             WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
        }
        std::printf("READY\n");
        std::fflush(stdout);
        if (!options.links.empty()) {
          std::string list;
          for (const auto& url : shell.opened_urls()) list += " " + url;
          std::printf("OPENED%s\n", list.c_str());
          std::fflush(stdout);
        }
        if (options.exit_after > 0) {
          rt::spawn_named("exit-after", [&shell, s = options.exit_after] {
            std::this_thread::sleep_for(std::chrono::seconds(s));
            shell.quit(0);
          }).detach();
        }
      },
      nullptr);
}
