#pragma once
// The core loop: the body of the "core" thread, the only owner of the application core. Each pass takes
// the intents queued so far as one batch, applies them, ticks the core every 33 ms, and publishes the
// View (and at ticks the Levels) through the doorbell when they changed.
//
// The loop is written over a model `M` that stands for the application core and the view model (the
// real one adapts `Core` and `view::`; tests use a fake):
//   types   M::Action, M::TestAction, M::View, M::Levels (members pre_db, post_db, post_frame_db, transmitting, speakers)
//   core    set_video_sink(session::FrameSink), apply(std::vector<appcore::Event>, Instant), tick(Instant), test_action(TestAction,
//           Instant), shutdown(bool save), connected(), muted_or_deafened(), setting(ShellSetting),
//           store_setting(ShellSetting, bool) (stores it and saves the settings), input_level(),
//           speaker_levels(), watch_info(), take_chat_restore(), menu_state(), ptt_wish(),
//           file_target(), call_video() (the mini window's flags)
//   pieces  press_call(CallCmd, Instant), call_tick(Instant) -> bool (show the main window),
//           notify(Notices&) (queued notifications and the badge), log_snapshot(const View&) ("ui snapshot")
//   view    route(Action&&) -> Routed, build_view(Instant), set_ptt_status(View&, const HotkeyStatus&),
//           summary(const View&) -> ViewSummary, write_view / write_levels (View or Levels, std::string&) -> expected<void, text>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "appcore/event.h"
#include "client/session/hooks.h"
#include "desktop/doorbell/doorbell.h"
#include "desktop/hotkey/hotkey_status.h"
#include "desktop/main/args.h"
#include "desktop/files/target.h"
#include "desktop/intent/intent.h"
#include "desktop/main/levels.h"
#include "desktop/meters/levels_sink.h"
#include "desktop/main/startup.h"
#include "desktop/menu/menu_state.h"
#include "desktop/mini/mini.h"
#include "desktop/notify/notices.h"
#include "desktop/shell/window_shell.h"
#include "proto/json.h"
#include "runtime/changed.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace dovrin::desktop {

// Time between ticks.
inline constexpr rt::Duration kTickInterval = std::chrono::milliseconds(33);
// Least time between two "ui snapshot" records.
inline constexpr rt::Duration kSnapshotInterval = std::chrono::seconds(10);

// The three settings only the shell acts on.
enum class ShellSetting : std::uint8_t { MenuBar, MiniWindow, NativeVideo };

// What the loop does with one page action, as the view model's routing decides; `T` is the voice-test
// action handed to the core.
template <typename T>
struct BasicRouted {
  struct Event {
    appcore::Event event;
  };
  struct Test {
    T action;
  };
  struct ToggleMute {};
  struct LevelsWanted {
    bool wanted = false;
  };
  struct Setting {
    ShellSetting which;
    bool on = false;
  };
  struct Invalid {
    std::string text;
  };
  std::variant<Event, Test, ToggleMute, LevelsWanted, Setting, Invalid> value;
};

// The microphone's three levels in dB and whether it transmits, as the encoder last measured them.
struct InputLevels {
  float pre_db = 0;
  float post_db = 0;
  float post_frame_db = 0;
  bool transmitting = false;
};

// Who could be watched: the user's own ids and every user with its voice channel and share state.
struct WatchInfo {
  struct User {
    std::uint32_t id = 0;
    std::optional<std::uint32_t> channel;
    bool sharing = false;
  };
  bool watching = false;
  std::optional<std::uint32_t> me;
  std::optional<std::uint32_t> channel;
  std::vector<User> users;  // ascending id
};

// The members of a View that the loop logs and titles from.
struct ViewSummary {
  std::string screen;
  std::string conn;
  std::optional<std::uint32_t> channel;
  std::size_t users = 0;
  std::optional<std::string> error;
  std::string server_name;
  bool operator==(const ViewSummary&) const = default;
};

// The window title for a server name: "Dovrin — {name}", or "Dovrin" without one.
inline std::string window_title(std::string_view server_name) {
  return server_name.empty() ? std::string("Dovrin") : fmt::format("Dovrin — {}", server_name);
}

// The first user to watch with --watch-sharer: in ascending id, sharing, in the user's own voice channel
// (the user must be in one), and not the user.
inline std::optional<std::uint32_t> sharer_to_watch(const WatchInfo& info) {
  if (info.watching || !info.channel) return std::nullopt;
  for (const WatchInfo::User& user : info.users) {
    if (!user.sharing || user.channel != info.channel) continue;
    if (info.me && user.id == *info.me) continue;
    return user.id;
  }
  return std::nullopt;
}

// The rounded Levels of one tick.
template <typename L>
L rounded_levels(const std::optional<InputLevels>& input,
                 const std::vector<std::pair<std::uint32_t, float>>& speakers) {
  L levels;
  levels.pre_db = input ? round_db(input->pre_db) : -100.0f;
  levels.post_db = input ? round_db(input->post_db) : -100.0f;
  levels.post_frame_db = input ? round_db(input->post_frame_db) : -100.0f;
  levels.transmitting = input ? input->transmitting : false;
  levels.speakers.reserve(speakers.size());
  for (const auto& [id, db] : speakers) levels.speakers.emplace_back(id, round_db(db));
  return levels;
}

// One pass's batch of intents, in arrival order per kind.
template <typename A>
struct Intents {
  std::vector<appcore::Event> events;
  std::vector<typename BasicIntent<A>::Action> actions;  // each with its window
  std::vector<CallCmd> calls;
  bool hello = false;
  bool stop = false;

  // Adds one received intent; a hello also writes "ui attached".
  void push(BasicIntent<A> intent) {
    std::visit([&](auto& v) { on(v); }, intent.value);
  }

 private:
  using I = BasicIntent<A>;
  void on(typename I::Action& v) { actions.push_back(std::move(v)); }
  void on(typename I::Event& v) { events.push_back(std::move(v.event)); }
  void on(typename I::Hello&) {
    hello = true;
    log::info(kLogTarget, "ui attached");
  }
  void on(typename I::Call& v) { calls.push_back(v.cmd); }
  void on(typename I::Shutdown&) { stop = true; }
};

// What the loop needs around the core: the window shell, the doorbell, the shared objects and the
// pieces it keeps in step. All outlive the loop.
struct LoopContext {
  WindowShell& shell;
  doorbell::Doorbell& bell;
  DoneSignal& done;
  files::Target& file_target;
  CallMenu& menu;
  Hotkey& hotkey;
  const rt::Clock& clock;
  // The windows' frame sink, handed to the core at the loop's start; none leaves received video to the
  // core's own events.
  session::FrameSink video_sink = nullptr;
  // The automatic compact window; none when there is no such piece.
  MiniWindow* mini = nullptr;
  // Desktop notifications and the badge; none drops them.
  Notices* notices = nullptr;
  // The meters the shell draws over the page: given every change of the levels, whether the page
  // wants them or not; none when the shell draws none.
  meters::LevelsSink* meters = nullptr;
};

template <typename M>
class CoreLoop {
 public:
  using Action = typename M::Action;
  using Intent = BasicIntent<Action>;
  using View = typename M::View;
  using Levels = typename M::Levels;
  using Routed = BasicRouted<typename M::TestAction>;

  // Start of the "core" thread: installs the video sink, applies the deep links, then the --connect (or,
  // unless smoke, the automatic connection); the first pass is a tick.
  CoreLoop(M& model, LoopContext context, rt::Receiver<Intent> intents, Args args, std::vector<std::string> links)
      : m_(model), c_(context), rx_(std::move(intents)), args_(std::move(args)), pending_join_(args_.join) {
    if (c_.video_sink) m_.set_video_sink(c_.video_sink);
    std::vector<appcore::Event> opened;
    opened.reserve(links.size());
    for (std::string& link : links) opened.emplace_back(appcore::Event::OpenInvite{std::move(link)});
    m_.apply(std::move(opened), c_.clock.now());
    if (args_.connect) {
      m_.apply({appcore::Event::Connect{args_.connect->server, args_.connect->name, args_.connect->token}},
               c_.clock.now());
    } else if (!args_.smoke) {
      m_.apply({appcore::Event::AutoConnect{}}, c_.clock.now());
    }
    deadline_ = c_.clock.now();
    last_snapshot_ = deadline_;
  }

  // Runs passes until a stop.
  void run() {
    while (pass()) {
    }
  }

  // One pass; false once the core has shut down (the loop must end).
  bool pass() {
    Intents<Action> batch;
    // 1-2: wait until the deadline for one intent, then take all that are queued.
    const rt::Duration remaining = deadline_ - c_.clock.now();
    auto first = remaining <= rt::Duration::zero() ? rx_.try_recv() : rx_.recv_timeout(remaining);
    if (first) {
      batch.push(std::move(*first));
    } else if (first.error() == rt::RecvError::Disconnected) {
      batch.stop = true;
    }
    while (auto more = rx_.try_recv()) batch.push(std::move(*more));

    const rt::Instant now = c_.clock.now();
    m_.apply(std::move(batch.events), now);
    if (!batch.calls.empty()) {
      for (CallCmd cmd : batch.calls) m_.press_call(cmd, now);
      menu_.forget();
    }
    for (auto& sent : batch.actions) act(m_.route(std::move(sent.action)), sent.window, now);

    if (batch.stop) {
      m_.shutdown(!args_.smoke);
      // Logged before the signal: once it is given, the process may end or restart into an update at
      // any moment, and a record written after it could be lost.
      log::info(kLogTarget, "core stopped");
      c_.done.signal();
      return false;
    }

    if (now >= deadline_) tick(now);
    every_pass(now, batch.hello);
    return true;
  }

  // The instant of the next tick.
  rt::Instant deadline() const { return deadline_; }

 private:
  // The members of the summary whose change writes "ui state".
  struct LoggedState {
    std::string screen;
    std::string conn;
    std::optional<std::uint32_t> channel;
    std::size_t users = 0;
    bool operator==(const LoggedState&) const = default;
  };

  void act(Routed routed, const std::string& window, rt::Instant now) {
    std::visit([&](auto& r) { on(r, window, now); }, routed.value);
  }
  void on(typename Routed::Event& r, const std::string&, rt::Instant now) { m_.apply({std::move(r.event)}, now); }
  void on(typename Routed::Test& r, const std::string&, rt::Instant now) { m_.test_action(std::move(r.action), now); }
  void on(typename Routed::ToggleMute&, const std::string&, rt::Instant now) {
    m_.apply({appcore::Event::SetMuted{!m_.muted_or_deafened()}}, now);
  }
  void on(typename Routed::LevelsWanted& r, const std::string& window, rt::Instant) {
    const bool before = levels_wanted();
    levels_wishes_[window] = r.wanted;
    if (!before && levels_wanted()) levels_.forget();
  }
  void on(typename Routed::Setting& r, const std::string&, rt::Instant) {
    if (m_.setting(r.which) != r.on) m_.store_setting(r.which, r.on);
  }
  void on(typename Routed::Invalid& r, const std::string&, rt::Instant) {
    log::warn(kLogTarget, fmt::format("ignored UI intent: {}", r.text));
  }

  void tick(rt::Instant now) {
    m_.tick(now);
    if (pending_join_ && m_.connected()) {
      std::vector<appcore::Event> join;
      join.emplace_back(appcore::Event::Join{*pending_join_});
      if (args_.muted) join.emplace_back(appcore::Event::SetMuted{true});
      m_.apply(std::move(join), now);
      pending_join_.reset();
    }
    if (args_.watch_sharer) {
      if (auto sharer = sharer_to_watch(m_.watch_info())) m_.apply({appcore::Event::Watch{*sharer}}, now);
    }
    deadline_ = now + kTickInterval;
    if (m_.call_tick(now)) c_.shell.post([&menu = c_.menu] { menu.show_main(); });
    c_.file_target.set(m_.file_target());

    auto levels = rounded_levels<Levels>(m_.input_level(), m_.speaker_levels());
    if (c_.meters && meter_levels_.update(levels)) {
      meters::MeterLevels handed{.me_db = levels.post_frame_db, .transmitting = levels.transmitting, .speakers = {}};
      for (const auto& [id, db] : levels.speakers) handed.speakers.emplace_back(id, db);
      c_.meters->levels(std::move(handed));
    }
    if (levels_wanted() && levels_.update(std::move(levels))) {
      doorbell::ring(c_.shell, c_.bell.levels, levels_.value(),
                     [](const Levels& l, std::string& out) { return M::write_levels(l, out); });
    }
  }

  // Whether the levels are rung: while any window's page wants them. Each page speaks for itself (one
  // whose meters the shell draws wants none), a closed window's wish is forgotten, and before any page
  // has spoken they are rung.
  bool levels_wanted() {
    bool wanted = false;
    for (auto it = levels_wishes_.begin(); it != levels_wishes_.end();) {
      if (!c_.shell.has_window(it->first)) {
        it = levels_wishes_.erase(it);
        continue;
      }
      wanted = wanted || it->second;
      ++it;
    }
    return wanted || levels_wishes_.empty();
  }

  void every_pass(rt::Instant now, bool hello) {
    if (auto restore = m_.take_chat_restore()) {
      std::string payload;
      proto::json::Writer(payload).string(*restore);
      (void)c_.shell.emit("chatRestore", std::move(payload));
    }
    if (!args_.smoke) m_.notify(c_.notices ? *c_.notices : no_notices_);

    if (menu_.update(m_.menu_state())) {
      c_.shell.post([&target = c_.menu, state = menu_.value()] { target.apply(state); });
    }
    if (c_.mini && call_video_.update(m_.call_video())) c_.mini->publish(call_video_.value());
    if (wish_.update(m_.ptt_wish())) c_.hotkey.want(wish_.value());

    View view = m_.build_view(now);
    M::set_ptt_status(view, c_.hotkey.status());
    const ViewSummary summary = M::summary(view);

    if (title_.update(window_title(summary.server_name)) && c_.shell.has_window("main")) {
      c_.shell.post([&shell = c_.shell, title = title_.value()] { shell.set_title("main", title); });
    }

    if (logged_.update({summary.screen, summary.conn, summary.channel, summary.users})) {
      log::info(kLogTarget, "ui state",
                {{"screen", summary.screen},
                 {"conn", summary.conn},
                 {"channel", summary.channel ? std::to_string(*summary.channel) : std::string("None")},
                 {"users", summary.users},
                 {"error", summary.error ? *summary.error : std::string("None")}});
    }
    if (summary.conn == "connected" && now - last_snapshot_ >= kSnapshotInterval) {
      m_.log_snapshot(view);
      last_snapshot_ = now;
    }

    if (view_.update(std::move(view)) || hello) {
      doorbell::ring(c_.shell, c_.bell.state, view_.value(),
                     [](const View& v, std::string& out) { return M::write_view(v, out); });
    }
  }

  M& m_;
  LoopContext c_;
  Notices no_notices_;
  rt::Receiver<Intent> rx_;
  const Args args_;
  std::optional<std::uint32_t> pending_join_;
  rt::Instant deadline_;
  rt::Instant last_snapshot_;
  std::map<std::string, bool, std::less<>> levels_wishes_;  // window label → whether its page wants levels
  // What was last published to each receiver.
  rt::Changed<View> view_;
  rt::Changed<LoggedState> logged_;
  rt::Changed<Levels> levels_;
  rt::Changed<Levels> meter_levels_;
  rt::Changed<MenuState> menu_;
  rt::Changed<mini::CallVideo> call_video_;
  rt::Changed<std::optional<std::string>> wish_;
  rt::Changed<std::string> title_;
};

}  // namespace dovrin::desktop
