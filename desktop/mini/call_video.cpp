/*
 * Derives the mini logic's flags from the application state, looking for video just during a call:
 * first the user's own watching and camera, then the other members' cameras.
 */
#include "appcore/state/app_state.h"
#include "desktop/mini/mini.h"

namespace dovrin::desktop::mini {

CallVideo CallVideo::of(const appcore::AppState& state) {
  CallVideo flags;
  flags.setting = state.settings.mini_window;
  flags.in_call = state.connected() && state.voice_channel.has_value();
  if (!flags.in_call) return flags;
  if (state.watching || !state.camera.off()) {
    flags.video = true;
    return flags;
  }
  for (const auto& [id, user] : state.users) {
    if (state.me && id == *state.me) continue;
    // The voice channel is known to be set here, so a user in no channel cannot match it.
    if (user.channel_id != state.voice_channel || !user.camera) continue;
    if (state.hidden_cameras.contains(id) || state.paused_cameras.contains(id)) continue;
    flags.video = true;
    break;
  }
  return flags;
}

}  // namespace dovrin::desktop::mini
