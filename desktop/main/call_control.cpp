/*
 * Turns a call command into the core event that carries it out, using details remembered from
 * earlier ticks. `press` answers at once, except for a camera with no known device: it asks for a
 * listing and sets a deadline, and a later `tick` takes up the list. `tick` must therefore keep
 * running, both to remember what is in use and to end that wait.
 */
#include "desktop/main/call_control.h"

namespace dovrin::desktop {
namespace {

using appcore::Event;

bool in_call(const appcore::AppState& state) { return state.connected() && state.voice_channel.has_value(); }

}  // namespace

CallCmd call_cmd(std::uint8_t value) { return value >= 4 ? CallCmd::Leave : static_cast<CallCmd>(value); }

std::optional<Event> CallControl::press(CallCmd cmd, appcore::AppState& state, rt::Instant now) {
  switch (cmd) {
    // Deafened counts as muted here, so a press while deafened asks for unmuted even when `muted`
    // is false.
    case CallCmd::Mute: return Event{Event::SetMuted{.muted = !(state.muted || state.deafened)}};
    case CallCmd::Deafen: return Event{Event::ToggleDeafen{}};
    case CallCmd::Camera:
      if (!state.camera.off()) return Event{Event::CameraOff{}};
      if (!in_call(state)) return std::nullopt;
      if (camera_device) return Event{Event::CameraOn{.device = *camera_device, .quality = camera_quality}};
      state.cameras.reset();
      camera_wait_until = now + kCameraListWait;
      return Event{Event::ListCameras{}};
    case CallCmd::Share:
      if (!state.share.off()) return Event{Event::StopShare{}};
      if (!in_call(state)) return std::nullopt;
      return Event{Event::StartShare{.fps = share_fps.value_or(30)}};
    case CallCmd::Leave: break;
  }
  return Event{Event::Leave{}};
}

CallControl::Tick CallControl::tick(const appcore::AppState& state, rt::Instant now) {
  if (!state.camera.off()) {
    camera_device = state.camera.device;
    camera_quality = state.camera.quality;
  }
  if (!state.share.off()) share_fps = state.share.fps;
  // Expiry is tested before the list is looked at, so a list first seen 3 seconds or more after
  // the press is ignored.
  if (camera_wait_until && (now >= *camera_wait_until || !state.camera.off())) camera_wait_until.reset();
  if (!in_call(state)) {
    camera_wait_until.reset();
    return {};
  }
  if (!camera_wait_until || !state.cameras) return {};
  // Cleared before the outcome is chosen, so a listing is acted on once and later ticks don't
  // repeat it.
  camera_wait_until.reset();
  if (state.cameras->empty() || state.camera_permission != appcore::CameraPermission::Authorized)
    return Tick{.event = std::nullopt, .show_main = true};
  return Tick{.event =
                  Event{Event::CameraOn{.device = state.cameras->front().id, .quality = proto::control::Quality::Sd}}};
}

}  // namespace dovrin::desktop
