// The reducer's cameras: the user's own camera (asking, starting, on, the key frames asked of it), the
// list of cameras, hiding, showing and asking key frames of others' cameras, and what the server says
// of cameras starting, stopping, pausing and being refused.

#include <algorithm>

#include "appcore/state/app_state.h"

namespace dovrin::appcore {
namespace {

using Camera = CameraState::Phase;

}  // namespace

// True only for someone in our own voice channel whose camera the server reports as on and who is
// neither hidden by us nor paused by the server. The key frame request below uses it to avoid
// asking for pictures we do not receive.
bool AppState::receives_camera(std::uint32_t user_id) const {
  if (!voice_channel) return false;
  const auto it = users.find(user_id);
  if (it == users.end() || !it->second.camera || it->second.channel_id != voice_channel) return false;
  return !hidden_cameras.contains(user_id) && !paused_cameras.contains(user_id);
}

void AppState::on(Event::CameraOn& e, rt::Instant, Commands& out) {
  if (camera.phase != Camera::Off || !connected() || !voice_channel) return;
  // The device is not started yet. The chosen device waits in the state until the server's
  // CameraStarted moves Asking to Starting.
  camera = CameraState{Camera::Asking, std::move(e.device), e.quality};
  camera_error.reset();
  push_session(out, SessionCmd::CameraOn{e.quality});
}

void AppState::on(Event::CameraStarted& e, rt::Instant, Commands& out) {
  // An outcome that comes after the camera was switched off finds another phase and is dropped, so
  // it cannot turn the state back on.
  if (camera.phase != Camera::Starting) return;
  if (e.outcome) {
    camera.phase = Camera::On;
    return;
  }
  camera = CameraState{};
  camera_error = e.outcome.error();
  // Starting is reached only after the server accepted the camera, so a local failure has to be
  // reported back to it.
  push_session(out, SessionCmd::CameraOff{});
}

void AppState::on(Event::CameraEnded& e, rt::Instant, Commands& out) {
  if (camera.phase != Camera::Starting && camera.phase != Camera::On) return;
  camera = CameraState{};
  camera_error = std::move(e.reason);
  push_session(out, SessionCmd::CameraOff{});
  out.emplace_back(Command::StopCamera{});
}

void AppState::on(Event::CameraOff&, rt::Instant, Commands& out) {
  // Every other phase may be left this way, Asking included; the server's acceptance may then
  // still be on its way, which the CameraStarted handler deals with.
  if (camera.phase == Camera::Off) return;
  camera = CameraState{};
  push_session(out, SessionCmd::CameraOff{});
  out.emplace_back(Command::StopCamera{});
}

void AppState::on(Event::ListCameras&, rt::Instant, Commands& out) { out.emplace_back(Command::ListCameras{}); }

void AppState::on(Event::RequestCameraPermission&, rt::Instant, Commands& out) {
  out.emplace_back(Command::RequestCameraPermission{});
}

void AppState::on(Event::CamerasListed& e, rt::Instant, Commands&) {
  // The cast does no mapping, so the numbers in `access` must keep the order of CameraPermission.
  camera_permission = static_cast<CameraPermission>(e.access);
  cameras = std::move(e.cameras);
}

void AppState::on(Event::HideCamera& e, rt::Instant, Commands& out) {
  if (!connected() || !voice_channel || me == e.user_id) return;
  // The insertion tells whether the user was newly hidden, so hiding the same one twice sends one
  // command.
  if (hidden_cameras.insert(e.user_id).second) push_session(out, SessionCmd::HideCamera{e.user_id});
}

void AppState::on(Event::ShowCamera& e, rt::Instant, Commands& out) {
  // The local mark goes even without a connection; only the command depends on it.
  if (hidden_cameras.erase(e.user_id) && connected()) push_session(out, SessionCmd::ShowCamera{e.user_id});
}

void AppState::on(Event::RequestCameraKeyframe& e, rt::Instant, Commands& out) {
  // Our own picture comes from the local camera, so its key frame is asked of the front end's
  // command and not of the server.
  if (me == e.user_id && (camera.phase == Camera::Starting || camera.phase == Camera::On)) {
    out.emplace_back(Command::CameraKeyframe{});
  } else if (connected() && receives_camera(e.user_id)) {
    push_session(out, SessionCmd::RequestCameraKeyframe{e.user_id});
  }
}

void AppState::on(SessionEvent::CameraKeyframe&, rt::Instant, Commands& out) {
  if (camera.phase == Camera::Starting || camera.phase == Camera::On) out.emplace_back(Command::CameraKeyframe{});
}

void AppState::on(proto::control::server::CameraStarted& m, rt::Instant, Commands& out) {
  // The roster is updated for everyone, ourselves included, before the part that concerns only our
  // own camera.
  if (auto* u = find_user(m.user_id)) u->camera = m.quality;
  if (me != m.user_id) return;
  if (camera.phase == Camera::Asking) {
    camera.phase = Camera::Starting;
    // The quality the server granted replaces the one we asked for.
    camera.quality = m.quality;
    const auto voice =
        std::ranges::find_if(channels, [&](const proto::control::ChannelInfo& c) { return voice_channel == c.id; });
    const bool echo = voice != channels.end() && voice->echo;
    Command::StartCamera start;
    if (!camera.device.empty()) start.device = camera.device;
    start.quality = m.quality;
    // In an echo channel the camera starts under user id 0 instead of our own: with id 7 it gets 0
    // there and 7 elsewhere.
    start.user_id = echo ? 0 : *me;
    out.emplace_back(std::move(start));
  } else if (camera.off()) {
    // The camera was switched off while the server's answer was under way, so the server is told
    // once more that it is off.
    out.emplace_back(Command::Session{SessionCmd::CameraOff{}});
  }
}

void AppState::on(proto::control::server::CameraStopped& m, rt::Instant, Commands& out) {
  if (auto* u = find_user(m.user_id)) u->camera.reset();
  paused_cameras.erase(m.user_id);
  // A stop that arrives while we are still Asking leaves the request standing. No CameraOff is
  // sent back, since the server already ended the camera.
  if (me == m.user_id && (camera.phase == Camera::Starting || camera.phase == Camera::On)) {
    camera = CameraState{};
    camera_error = "the server ended your camera";
    out.emplace_back(Command::StopCamera{});
  }
}

void AppState::on(proto::control::server::CameraRejected& m, rt::Instant, Commands&) {
  // Only a waiting request can be refused. The device was never started in this phase, so there is
  // no StopCamera.
  if (camera.phase != Camera::Asking) return;
  camera = CameraState{};
  camera_error = std::move(m.message);
}

// Pausing is kept apart from hiding, so a camera the server resumes stays hidden if the user hid
// it.
void AppState::on(proto::control::server::CameraPaused& m, rt::Instant, Commands&) { paused_cameras.insert(m.user_id); }

void AppState::on(proto::control::server::CameraResumed& m, rt::Instant, Commands&) { paused_cameras.erase(m.user_id); }

}  // namespace dovrin::appcore
