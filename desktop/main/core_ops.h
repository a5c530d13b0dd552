#pragma once
// The core loop's operations on the real application core: everything the loop reads from and does to
// `appcore::Core`. The view half (routing, building and writing the View) joins it in the full model.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appcore/core/core.h"
#include "desktop/hotkey/hotkey_status.h"
#include "desktop/main/call_control.h"
#include "desktop/main/core_loop.h"
#include "desktop/files/target.h"
#include "desktop/menu/menu_state.h"
#include "desktop/mini/mini.h"
#include "desktop/notify/notices.h"

namespace dovrin::desktop {

class CoreOps {
 public:
  using TestAction = appcore::TestAction;

  // Makes the core with a wake callback that does nothing (the loop ticks by itself).
  CoreOps(std::optional<std::filesystem::path> config_dir, appcore::CoreSetup setup = {});

  void set_video_sink(session::FrameSink sink) { core.backend.set_video_sink(std::move(sink)); }
  void apply(std::vector<appcore::Event> events, rt::Instant now) { core.apply(std::move(events), now); }
  void tick(rt::Instant now) { core.tick(now); }
  void test_action(const TestAction& action, rt::Instant now) { core.test_action(action, now); }
  void shutdown(bool save) { core.shutdown(save); }

  // The connection state is "connected".
  bool connected() const;
  bool muted_or_deafened() const { return core.state.muted || core.state.deafened; }
  bool setting(ShellSetting which) const;
  // Stores the setting and saves the settings file.
  void store_setting(ShellSetting which, bool on);
  std::optional<InputLevels> input_level() const;
  std::vector<std::pair<std::uint32_t, float>> speaker_levels() const { return core.backend.speaker_levels(); }
  WatchInfo watch_info() const;
  // Takes the composer text to restore, leaving none.
  std::optional<std::string> take_chat_restore() { return std::exchange(core.state.restore_text, std::nullopt); }
  MenuState menu_state() const;
  // The push-to-talk key to register: the configured one while push-to-talk is on.
  std::optional<std::string> ptt_wish() const;
  // The voice session's transfer address and media session id; none without a session.
  std::optional<files::TargetValue> file_target() const;
  mini::CallVideo call_video() const { return mini::CallVideo::of(core.state); }
  // A call command of the menu, applied to the core as the event `CallControl` makes of it.
  void press_call(CallCmd cmd, rt::Instant now);
  // The call commands' tick, after the core's: true when the main window should come forward.
  bool call_tick(rt::Instant now);
  // Hands every queued notification to `notices` in queue order (leaving the queue empty), then the
  // badge count.
  void notify(Notices& notices);

  appcore::Core core;

 private:
  CallControl call_;
};

}  // namespace dovrin::desktop
