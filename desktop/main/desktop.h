#pragma once
// The desktop application around the window shell: the objects start-up makes, the set-up step that
// starts the "core" thread, the deep-link listener, the smoke-run closer and the exit handshake.
//
//   Desktop<Model> app(args, config_dir, make_model);
//   shell.run([&] { app.setup(shell, hooks); }, [&] { app.on_exit(); });
//
// `Model` is the core loop's model of the application core and the view model (core_loop.h); it is made
// by `make_model` on the "core" thread, which alone owns it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "desktop/doorbell/doorbell.h"
#include "desktop/hotkey/hotkey_status.h"
#include "desktop/main/args.h"
#include "desktop/main/core_loop.h"
#include "desktop/main/exit_handler.h"
#include "desktop/files/target.h"
#include "desktop/intent/intent.h"
#include "desktop/main/startup.h"
#include "desktop/menu/menu_state.h"
#include "desktop/mini/mini.h"
#include "desktop/notify/notices.h"
#include "desktop/shell/window_shell.h"
#include "proto/json.h"
#include "proto/members.h"
#include "runtime/log.h"
#include "runtime/thread.h"

namespace dovrin::desktop {

// How long a smoke run lasts.
inline constexpr std::chrono::seconds kSmokeRun{3};

// What the set-up step asks of the window shell beyond the WindowShell interface. Empty members are
// pieces the shell does not offer.
struct SetupHooks {
  // The links the application was opened with.
  std::function<std::expected<std::vector<std::string>, std::string>()> opened_urls;
  // Opens the compact window (the asynchronous task of --compact).
  std::function<void(std::function<void(std::expected<void, std::string>)> done)> compact_mode;
  // Sets up desktop notifications (their clicks).
  std::function<void()> notify_setup;
  // Starts the push-to-talk hot key's thread.
  std::function<void()> hotkey_start;
};

// The texts of a deep-link payload: a JSON list of texts; none when it is anything else.
inline std::optional<std::vector<std::string>> read_link_list(std::string_view payload) {
  auto parsed = proto::json::parse(payload);
  if (!parsed) return std::nullopt;
  std::vector<std::string> urls;
  if (!proto::members::read_value(*parsed, urls)) return std::nullopt;
  return urls;
}

template <typename M>
class Desktop {
 public:
  using Action = typename M::Action;
  using Intent = BasicIntent<Action>;
  using Bridge = BasicBridge<Action>;
  // Makes the model on the "core" thread (the application core with the configuration directory).
  using MakeModel = std::function<std::unique_ptr<M>(const std::optional<std::filesystem::path>& config_dir)>;

  // Makes the intent channel (64) with its two sending ends and the shared objects.
  Desktop(Args args, std::optional<std::filesystem::path> config_dir, MakeModel make_model,
          const rt::Clock& clock = rt::system_clock())
      : args_(std::move(args)), config_dir_(std::move(config_dir)), make_model_(std::move(make_model)), clock_(clock) {
    auto [first, rx] = rt::bounded<Intent>(kIntentCapacity);
    bridge_.emplace(first);
    exit_.emplace(std::move(first));
    rx_ = std::move(rx);
  }

  // Waits for the threads this object started.
  ~Desktop() {
    {
      std::lock_guard lock(closer_mutex_);
      closer_cancelled_ = true;
    }
    closer_wake_.notify_all();
    if (closer_.joinable()) closer_.join();
    if (core_.joinable()) core_.join();
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  Bridge& bridge() { return *bridge_; }
  doorbell::Doorbell& bell() { return bell_; }
  files::Target& file_target() { return file_target_; }
  DoneSignal& done() { return done_; }
  CallMenu& menu() { return *menu_; }
  Hotkey& hotkey() { return *hotkey_; }
  // The later pieces, replacing the no-op ones; before `setup` only.
  void set_menu(std::unique_ptr<CallMenu> menu) { menu_ = std::move(menu); }
  void set_hotkey(std::unique_ptr<Hotkey> hotkey) { hotkey_ = std::move(hotkey); }
  // The windows' frame sink the core loop installs at its start; before `setup` only.
  void set_video_sink(session::FrameSink sink) { video_sink_ = std::move(sink); }
  void set_mini(std::unique_ptr<MiniWindow> mini) { mini_ = std::move(mini); }
  void set_notices(std::unique_ptr<Notices> notices) { notices_ = std::move(notices); }
  // The shell's meters, given each change of the levels; before `setup` only.
  void set_meters(std::shared_ptr<meters::LevelsSink> meters) { meters_ = std::move(meters); }

  // The set-up step (main thread, once, when the event loop is ready). Fails only when the "core"
  // thread cannot be started.
  std::expected<void, std::string> setup(WindowShell& shell, const SetupHooks& hooks) {
    shell_ = &shell;
    if (auto menu = menu_->setup(); !menu) log::warn(kLogTarget, fmt::format("call menu: {}", menu.error()));
    if (hooks.notify_setup) hooks.notify_setup();
    if (hooks.hotkey_start) hooks.hotkey_start();
    if (args_.on_top) {
      for (const std::string& label : shell.window_labels()) shell.set_keep_above(label);
    }
    if (args_.compact && hooks.compact_mode) {
      hooks.compact_mode([](std::expected<void, std::string> opened) {
        if (!opened) log::warn(kLogTarget, fmt::format("--compact: {}", opened.error()));
      });
    }
    std::vector<std::string> links;
    if (hooks.opened_urls) {
      auto urls = hooks.opened_urls();
      if (urls) {
        links = std::move(*urls);
      } else {
        log::warn(kLogTarget, fmt::format("deep link: {}", urls.error()));
      }
    }
    auto core = rt::try_spawn_named("core", [this, &shell, links = std::move(links), rx = std::move(rx_)]() mutable {
      run_core(shell, std::move(rx), std::move(links));
    });
    if (!core) return std::unexpected(core.error().message());
    core_ = std::move(*core);
    if (args_.smoke) {
      closer_ = std::thread([this, &shell] {
        std::unique_lock lock(closer_mutex_);
        if (closer_wake_.wait_for(lock, kSmokeRun, [&] { return closer_cancelled_; })) return;
        log::info(kLogTarget, "smoke run done, closing");
        shell.quit(0);
      });
    }
    return {};
  }

  // The deep-link listener: each link of a JSON list becomes an invite for the core (dropped when the
  // channel is full), then the main window is shown; a payload that is not a list does nothing.
  void on_deep_link(std::string_view payload) {
    auto urls = read_link_list(payload);
    if (!urls) return;
    for (std::string& url : *urls) bridge_->offer_event(appcore::Event::OpenInvite{std::move(url)});
    if (shell_) shell_->post([&menu = *menu_] { menu.show_main(); });
  }

  // The exit handler: the handshake with the core thread (at most 2 s), once.
  void on_exit() { core_done_ = exit_->on_exit(done_); }

  // True when the "core" thread has ended or is ending: it never started, said it was done at exit, or
  // finished its loop.
  bool core_finished() const { return !core_.joinable() || core_done_ || core_finished_.load(); }

 private:
  void run_core(WindowShell& shell, rt::Receiver<Intent> rx, std::vector<std::string> links) {
    std::unique_ptr<M> model = make_model_(config_dir_);
    CoreLoop<M> loop(*model,
                     LoopContext{.shell = shell,
                                 .bell = bell_,
                                 .done = done_,
                                 .file_target = file_target_,
                                 .menu = *menu_,
                                 .hotkey = *hotkey_,
                                 .clock = clock_,
                                 .video_sink = video_sink_,
                                 .mini = mini_.get(),
                                 .notices = notices_.get(),
                                 .meters = meters_.get()},
                     std::move(rx), args_, std::move(links));
    loop.run();
    core_finished_ = true;
  }

  const Args args_;
  const std::optional<std::filesystem::path> config_dir_;
  MakeModel make_model_;
  const rt::Clock& clock_;
  std::optional<Bridge> bridge_;
  std::optional<ExitHandler<Action>> exit_;
  rt::Receiver<Intent> rx_;
  doorbell::Doorbell bell_;
  files::Target file_target_;
  DoneSignal done_;
  std::unique_ptr<CallMenu> menu_ = std::make_unique<CallMenu>();
  std::unique_ptr<Hotkey> hotkey_ = std::make_unique<Hotkey>();
  session::FrameSink video_sink_;
  std::unique_ptr<MiniWindow> mini_ = std::make_unique<MiniWindow>();
  std::unique_ptr<Notices> notices_ = std::make_unique<Notices>();
  std::shared_ptr<meters::LevelsSink> meters_;
  WindowShell* shell_ = nullptr;
  rt::NamedThread core_;
  std::atomic<bool> core_finished_{false};
  bool core_done_ = false;  // main thread only
  std::thread closer_;
  std::mutex closer_mutex_;
  std::condition_variable closer_wake_;
  bool closer_cancelled_ = false;
};

}  // namespace dovrin::desktop
