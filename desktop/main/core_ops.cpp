/*
 * Carries out the core loop's requests on the `appcore::Core` it holds. A call command or call
 * tick goes through `call_`, which is given the current state and may return an event, and that
 * event is then applied to the core. Settings skip the event path: they are written straight into
 * the state and then saved through the backend. The const queries build a new value from the state
 * or the backend on each call.
 */
#include "desktop/main/core_ops.h"

#include <utility>
#include <functional>
#include <memory>

namespace dovrin::desktop {

CoreOps::CoreOps(std::optional<std::filesystem::path> config_dir, appcore::CoreSetup setup)
    : core(std::make_shared<const std::function<void()>>([] {}), std::move(config_dir), std::move(setup)) {}

void CoreOps::press_call(CallCmd cmd, rt::Instant now) {
  // No event means the press leaves the core untouched.
  if (auto event = call_.press(cmd, core.state, now)) {
    std::vector<appcore::Event> events;
    events.push_back(std::move(*event));
    core.apply(std::move(events), now);
  }
}

bool CoreOps::call_tick(rt::Instant now) {
  CallControl::Tick tick = call_.tick(core.state, now);
  if (tick.event) {
    std::vector<appcore::Event> events;
    events.push_back(std::move(*tick.event));
    core.apply(std::move(events), now);
  }
  // Returned whether or not the tick produced an event.
  return tick.show_main;
}

bool CoreOps::connected() const { return core.state.conn.is<appcore::Conn::Connected>(); }

bool CoreOps::setting(ShellSetting which) const {
  const appcore::Settings& s = core.state.settings;
  switch (which) {
    case ShellSetting::MenuBar: return s.menu_bar;
    case ShellSetting::MiniWindow: return s.mini_window;
    case ShellSetting::NativeVideo: return s.native_video;
  }
  return false;
}

void CoreOps::store_setting(ShellSetting which, bool on) {
  appcore::Settings& s = core.state.settings;
  switch (which) {
    case ShellSetting::MenuBar: s.menu_bar = on; break;
    case ShellSetting::MiniWindow: s.mini_window = on; break;
    case ShellSetting::NativeVideo: s.native_video = on; break;
  }
  // Must follow the assignment, since the command is run with the state that holds the new value.
  core.backend.run({appcore::Command::SaveSettings{}}, core.state);
}

std::optional<InputLevels> CoreOps::input_level() const {
  auto levels = core.backend.input_level();
  if (!levels) return std::nullopt;
  return InputLevels{levels->pre_db, levels->post_db, levels->post_frame_db, levels->transmitting};
}

WatchInfo CoreOps::watch_info() const {
  WatchInfo info{.watching = core.state.watching.has_value(),
                 .me = core.state.me,
                 .channel = core.state.voice_channel,
                 .users = {}};
  info.users.reserve(core.state.users.size());
  for (const auto& [id, user] : core.state.users) {
    info.users.push_back({.id = id, .channel = user.channel_id, .sharing = user.sharing.has_value()});
  }
  return info;
}

MenuState CoreOps::menu_state() const {
  const appcore::AppState& s = core.state;
  MenuState menu;
  // Also guards the dereference of `voice_channel` below, which needs a value.
  menu.in_call = connected() && s.voice_channel.has_value();
  // Deafened implies muted here: with `muted` false and `deafened` true, the menu shows both.
  menu.muted = s.muted || s.deafened;
  menu.deafened = s.deafened;
  menu.camera = !s.camera.off();
  menu.sharing = !s.share.off();
  menu.menu_bar = s.settings.menu_bar;
  if (menu.in_call) {
    for (const auto& channel : s.channels) {
      // With no matching id, `channel_name` keeps its initial value.
      if (channel.id == *s.voice_channel) menu.channel_name = channel.name;
    }
  }
  return menu;
}

void CoreOps::notify(Notices& notices) {
  // The queue is emptied before the first `show`, so a notification added meanwhile waits for the
  // next call.
  for (const appcore::Notification& n : std::exchange(core.state.notifications, {})) notices.show(n);
  notices.badge(core.state.dock_badge());
}

std::optional<std::string> CoreOps::ptt_wish() const {
  const appcore::Settings& s = core.state.settings;
  // Without a configured key there is no wish, even in push-to-talk mode.
  if (s.ptt_mode && s.ptt_key) return s.ptt_key;
  return std::nullopt;
}

std::optional<files::TargetValue> CoreOps::file_target() const {
  auto target = core.backend.transfer_target();
  if (!target) return std::nullopt;
  return files::TargetValue{target->first.to_string(), target->second};
}

}  // namespace dovrin::desktop
