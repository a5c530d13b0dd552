#include "desktop/video/windows.h"

#include <gio/gio.h>

#include <map>
#include <mutex>

namespace dovrin::desktop::video {
namespace {

constexpr std::string_view kEnded = "the event loop has ended";

}  // namespace

shell::WindowSpec compact_window_spec(bool from_mini) {
  return shell::WindowSpec{.label = "compact",
                           .page = "index.html?window=compact",
                           .title = "Dovrin",
                           .width = 340,
                           .height = 250,
                           .min_width = 240,
                           .min_height = 190,
                           .keep_above = true,
                           .all_workspaces = true,
                           .focus_on_map = !from_mini,
                           .visible = true,
                           // The page is the whole of a window this small; the call items it needs are
                           // its own controls.
                           .menubar = false,
                           // Opened in the process of a main window drawing camera video, its page made
                           // that process crash on most openings; in a process of its own, never.
                           .own_process = true};
}

shell::WindowSpec screen_window_spec() {
  return shell::WindowSpec{.label = "screen",
                           // A document of its own, whose script is only what this window shows.
                           .page = "screen.html?window=screen",
                           .title = "Shared screen",
                           .width = 1280,
                           .height = 760,
                           .min_width = 480,
                           .min_height = 300,
                           // Like the compact window, it shows one thing: the call's items stay in
                           // the main window's menu bar and the tray.
                           .menubar = false};
}

struct Windows::State {
  State(shell::Shell& s, VideoChannel v, std::chrono::milliseconds delay)
      : shell(s), video(std::move(v)), mini_delay(delay) {}

  shell::Shell& shell;
  VideoChannel video;
  mini::Mini mini;
  const std::chrono::milliseconds mini_delay;
  rt::TaskGate gate;
  // What to do when a window made here is destroyed (main thread only).
  std::map<std::string, std::function<void()>, std::less<>> on_destroyed;

  // Runs `work` on the main thread and answers its result; fails when the loop has ended.
  std::expected<void, std::string> on_main(std::function<std::expected<void, std::string>()> work) {
    auto pass = gate.enter();
    if (!pass) return std::unexpected(std::string(kEnded));
    std::expected<void, std::string> result = std::unexpected(std::string(kEnded));
    if (!shell.post_and_wait([&] { result = work(); })) return std::unexpected(std::string(kEnded));
    return result;
  }

  // Runs `work` as a task that holds a pass until `done` has its result.
  void task(std::move_only_function<std::expected<void, std::string>()> work, Done done) {
    auto pass = gate.enter();
    if (!pass) return done(std::unexpected(std::string(kEnded)));
    run_task([pass = std::move(*pass), work = std::move(work), done = std::move(done)]() mutable { done(work()); });
  }

  void emit(std::string_view event, bool value) { (void)shell.emit(event, value ? "true" : "false"); }

  // Main thread.
  std::expected<void, std::string> open_compact(bool from_mini) {
    if (shell.has_window("compact")) {
      if (from_mini) return {};
      mini.opened = false;
      return shell.focus("compact");
    }
    if (auto made = shell.create_window(compact_window_spec(from_mini)); !made) return made;
    if (!from_mini) (void)shell.focus("compact");
    mini.opened = from_mini;
    on_destroyed["compact"] = [this, from_mini] {
      video.remove("compact");
      mini.opened = false;
      if (!from_mini && shell.has_window("main")) {
        (void)shell.show("main");
        (void)shell.focus("main");
      }
      emit("compactMode", false);
    };
    if (!from_mini && shell.has_window("main")) {
      if (auto hidden = shell.hide("main"); !hidden) return hidden;
    }
    emit("compactMode", true);
    return {};
  }

  std::expected<void, std::string> close_compact() {
    if (shell.has_window("compact")) {
      if (auto closed = shell.close("compact"); !closed) return closed;
    }
    if (shell.has_window("main")) {
      (void)shell.unminimize("main");
      (void)shell.show("main");
      (void)shell.focus("main");
    }
    return {};
  }

  std::expected<void, std::string> open_screen() {
    if (shell.has_window("screen")) return shell.focus("screen");
    if (auto made = shell.create_window(screen_window_spec()); !made) return made;
    on_destroyed["screen"] = [this] {
      video.remove("screen");
      emit("screenPopout", false);
    };
    emit("screenPopout", true);
    return {};
  }
};

Windows::Windows(shell::Shell& shell, VideoChannel video, std::chrono::milliseconds mini_delay)
    : state_(std::make_shared<State>(shell, std::move(video), mini_delay)) {}

std::expected<void, std::string> Windows::open_compact(bool from_mini) const {
  return state_->on_main([state = state_, from_mini] { return state->open_compact(from_mini); });
}

std::expected<void, std::string> Windows::set_compact(bool on) const {
  if (on) return open_compact(false);
  return state_->on_main([state = state_] { return state->close_compact(); });
}

std::expected<void, std::string> Windows::open_screen() const {
  return state_->on_main([state = state_] { return state->open_screen(); });
}

void Windows::compact_mode(bool on, Done done) const {
  state_->task([self = *this, on] { return self.set_compact(on); }, std::move(done));
}

void Windows::pop_out_screen(Done done) const {
  state_->task([self = *this] { return self.open_screen(); }, std::move(done));
}

void Windows::on_window_event(std::string_view label, shell::WindowEvent event) const {
  if (event != shell::WindowEvent::Destroyed) return;
  auto it = state_->on_destroyed.find(label);
  if (it == state_->on_destroyed.end()) return;
  std::function<void()> handler = std::move(it->second);
  state_->on_destroyed.erase(it);
  handler();
}

void Windows::close_and_wait() const { state_->gate.close_and_wait(); }
const rt::TaskGate& Windows::gate() const { return state_->gate; }

shell::Shell& Windows::shell() const { return state_->shell; }
mini::Mini& Windows::mini() const { return state_->mini; }
std::chrono::milliseconds Windows::mini_delay() const { return state_->mini_delay; }

void run_task(std::move_only_function<void()> work) {
  using Work = std::move_only_function<void()>;
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
  g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
    // The work and what it holds end here on the task thread: the task itself is released from the
    // main loop, which may have ended by now.
    Work work = std::move(*static_cast<Work*>(data));
    work();
  });
  g_object_unref(task);
}

}  // namespace dovrin::desktop::video
