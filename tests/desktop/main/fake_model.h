/*
 * Stands in for the model type that CoreLoop is built on: the loop's calls leave text entries in a
 * log, and its questions are answered from plain fields. Applied events feed back into those
 * fields, so a mute or a watch is seen by the loop's next question. The view and the levels are
 * reduced to a few comparable values with short JSON forms, which lets a test tell a changed one
 * from an unchanged one. Nothing here locks, so a test that runs the loop on another thread must
 * join it before reading.
 */
#pragma once
// A model of the application core and the view model for the core loop's tests: it records what the
// loop asked of it and answers from fields the test sets.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/main/core_loop.h"

namespace dovrin::desktop::testing {

struct FakeTestAction {};
using Routed = BasicRouted<FakeTestAction>;

// Equality over all fields is what makes a view count as changed. A test raises `revision` to
// force a change without giving it any other meaning.
struct FakeView {
  std::string server_name;
  std::string conn = "idle";
  int revision = 0;
  bool ptt_active = false;
  bool operator==(const FakeView&) const = default;
};

struct FakeLevels {
  float pre_db = 0;
  float post_db = 0;
  float post_frame_db = 0;
  bool transmitting = false;
  std::vector<std::pair<std::uint32_t, float>> speakers;
  bool operator==(const FakeLevels&) const = default;
};

class FakeModel {
 public:
  using TestAction = FakeTestAction;
  using Action = Routed;  // routing is the identity: each action already says what it becomes
  using View = FakeView;
  using Levels = FakeLevels;

  // What the loop did, in order: "apply Join", "tick", "shutdown save", "test", "save", "call 0", ...
  std::vector<std::string> log;
  // Answers.
  bool is_connected = false;
  bool muted = false;
  // Starts on, so writing true first is no change and writing false is one.
  bool menu_bar = true;
  // Empty stands for no input level at all, which the levels test sees as -100.
  std::optional<InputLevels> input;
  std::vector<std::pair<std::uint32_t, float>> speakers;
  WatchInfo watch;
  std::optional<std::string> restore;
  std::optional<std::string> wish;
  FakeView view;
  rt::ManualClock* busy_clock = nullptr;  // when set, every tick moves this clock by `busy_for`
  rt::Duration busy_for{};
  // Left null, it is skipped. When set, the shutdown entry is copied here too, so a test sharing
  // the list can read it after the model is destroyed.
  std::shared_ptr<std::vector<std::string>> shutdowns;
  session::FrameSink video_sink;
  mini::CallVideo call_flags;  // also told of the shutdown, outliving the model

  void set_video_sink(session::FrameSink sink) {
    log.push_back("video sink");
    video_sink = std::move(sink);
  }
  // Each event becomes "apply" and its name; Watch and Join add their number, giving "apply Watch
  // 4" or "apply Join 5". Mute and watch also change the fields, so that the loop sees their
  // effect.
  void apply(std::vector<appcore::Event> events, rt::Instant) {
    for (const auto& e : events) {
      log.push_back(std::string("apply ") + std::string(e.name()));
      if (const auto* m = e.get_if<appcore::Event::SetMuted>()) muted = m->muted;
      if (const auto* w = e.get_if<appcore::Event::Watch>()) {
        watch.watching = true;
        log.back() += " " + std::to_string(w->user_id);
      }
      if (const auto* j = e.get_if<appcore::Event::Join>()) log.back() += " " + std::to_string(j->channel_id);
    }
  }
  void tick(rt::Instant) {
    log.push_back("tick");
    // Moving the clock inside the tick makes the tick itself appear to take that long, which is
    // how a test makes the loop late.
    if (busy_clock) busy_clock->advance(busy_for);
  }
  void test_action(FakeTestAction, rt::Instant) { log.push_back("test"); }
  std::function<void()> while_shutting_down;  // runs inside `shutdown`, after it is recorded

  void shutdown(bool save) {
    log.push_back(save ? "shutdown save" : "shutdown");
    if (shutdowns) shutdowns->push_back(log.back());
    // Called after the entry is in the log, so the hook can already find the shutdown recorded.
    if (while_shutting_down) while_shutting_down();
  }
  bool connected() const { return is_connected; }
  bool muted_or_deafened() const { return muted; }
  // Only the menu bar has a field behind it; any other setting reads as off, whatever was stored.
  bool setting(ShellSetting which) const { return which == ShellSetting::MenuBar ? menu_bar : false; }
  void store_setting(ShellSetting which, bool on) {
    if (which == ShellSetting::MenuBar) menu_bar = on;
    // Recorded for each call, even when the value stays the same, so the count of "save" shows
    // whether the loop itself left out needless saves.
    log.push_back("save");
  }
  std::optional<InputLevels> input_level() const { return input; }
  std::vector<std::pair<std::uint32_t, float>> speaker_levels() const { return speakers; }
  WatchInfo watch_info() const { return watch; }
  // Hands the text out once: the exchange empties the field, so a second call returns nothing
  // until a test sets it again.
  std::optional<std::string> take_chat_restore() { return std::exchange(restore, std::nullopt); }
  MenuState menu_state() const {
    MenuState state;
    state.menu_bar = menu_bar;
    return state;
  }
  std::optional<std::string> ptt_wish() const { return wish; }
  // Depends on the connection alone, so a test switches the target on and off through
  // `is_connected`.
  std::optional<files::TargetValue> file_target() const {
    if (!is_connected) return std::nullopt;
    return files::TargetValue{"10.0.0.1:4000", 9};
  }
  // The command is logged by its number, so Deafen appears as "call 1".
  void press_call(CallCmd cmd, rt::Instant) { log.push_back("call " + std::to_string(static_cast<int>(cmd))); }
  bool call_tick(rt::Instant) { return false; }
  mini::CallVideo call_video() const { return call_flags; }
  void notify(Notices&) {}
  void log_snapshot(const FakeView&) { log.push_back("snapshot"); }

  Routed route(Routed&& action) { return std::move(action); }
  FakeView build_view(rt::Instant) const { return view; }
  static void set_ptt_status(FakeView& v, const HotkeyStatus& status) { v.ptt_active = status.active; }
  static ViewSummary summary(const FakeView& v) {
    return ViewSummary{.screen = "main",
                       .conn = v.conn,
                       .channel = std::nullopt,
                       .users = 0,
                       .error = std::nullopt,
                       .server_name = v.server_name};
  }
  // Appends to `out` without clearing it, so text already there is kept. Only the revision is
  // written: revision 1 gives {"rev":1}.
  static std::expected<void, std::string> write_view(const FakeView& v, std::string& out) {
    out += "{\"rev\":" + std::to_string(v.revision) + "}";
    return {};
  }
  // The cast drops any fraction toward zero and does no rounding of its own; the loop's levels
  // arrive already rounded. Speakers are written as a count, so a speaker's level does not show in
  // the text.
  static std::expected<void, std::string> write_levels(const FakeLevels& l, std::string& out) {
    out += "{\"pre\":" + std::to_string(static_cast<int>(l.pre_db)) +
           ",\"speakers\":" + std::to_string(l.speakers.size()) + "}";
    return {};
  }
};

}  // namespace dovrin::desktop::testing
