// The reducer's file, photo, screen-share, watching and camera events.

#include <algorithm>

#include <fmt/format.h>

#include "appcore/state/app_state.h"
#include "appcore/state/content_hash.h"

namespace dovrin::appcore {

namespace {

constexpr std::uint64_t kMaxUploads = 5;
constexpr std::uint64_t kMaxFileBytes = 26'214'400;  // 25 MiB
constexpr std::uint64_t kMaxPhotoBytes = 131'072;    // 128 KiB

using Share = ShareState::Phase;
using Camera = CameraState::Phase;

}  // namespace

// Tells whether we should be getting this user's camera: both in the same voice channel, the
// camera on, and neither hidden nor paused. An empty voice_channel is ruled out first, because it
// would compare equal to the empty channel_id of a user in no channel.
bool AppState::receives_camera(std::uint32_t user_id) const {
  if (!voice_channel) return false;
  const auto it = users.find(user_id);
  if (it == users.end() || !it->second.camera || it->second.channel_id != voice_channel) return false;
  return !hidden_cameras.contains(user_id) && !paused_cameras.contains(user_id);
}

// Returns true when the event was dealt with here, which includes events that are ignored because
// the state doesn't fit, and false when it is left for another handler. Branches may move data out
// of the event, but the paths that return false leave it intact.
bool AppState::handle_media(Event::Variant& event, Commands& out) {
  return std::visit(
      [&](auto& e) -> bool {
        using T = std::decay_t<decltype(e)>;
        // Files.
        if constexpr (std::is_same_v<T, Event::AttachFile>) {
          const auto size = e.bytes ? static_cast<std::uint64_t>(e.bytes->size()) : 0;
          const auto hash = e.bytes ? content_hash(*e.bytes) : content_hash({});
          // An open text channel takes precedence over the voice channel as the place the file
          // goes to.
          const auto channel = text_channel ? text_channel : voice_channel;
          // Size and hash together identify a file. Entries that failed don't count, so a file
          // whose upload failed can be attached again.
          const bool duplicate = std::ranges::any_of(
              uploads, [&](const Upload& u) { return u.size == size && u.hash == hash && !u.error; });
          // These cases drop the file without a message. Failed entries still fill one of the 5
          // places until they are removed.
          if (!channel || !connected() || uploads.size() >= kMaxUploads || duplicate) return true;
          const std::uint64_t key = ++upload_seq;
          std::optional<std::string> error;
          // A file of the wrong size is still listed, with its error, but no upload is started.
          // Exactly 26,214,400 bytes is accepted; one byte more is not.
          if (size > kMaxFileBytes) {
            error = fmt::format("bigger than {} MB", 25);
          } else if (size == 0) {
            error = fmt::format("files must be 1 byte to {} MB", 25);
          } else {
            // Has to be built before the entry below moves name, mime and bytes out of the event.
            out.emplace_back(Command::Upload{e.name, e.mime, e.bytes, key, *channel});
          }
          uploads.push_back(Upload{.key = key,
                                   .name = std::move(e.name),
                                   .mime = std::move(e.mime),
                                   .bytes = std::move(e.bytes),
                                   .size = size,
                                   .hash = hash,
                                   .sent = 0,
                                   .file_id = std::nullopt,
                                   .error = std::move(error)});
        } else if constexpr (std::is_same_v<T, Event::RemoveUpload>) {
          // Progress or a result that arrives later for a removed key matches no entry and has no
          // effect.
          std::erase_if(uploads, [&](const Upload& u) { return u.key == e.key; });
        } else if constexpr (std::is_same_v<T, Event::UploadProgress>) {
          for (auto& u : uploads) {
            if (u.key == e.key) u.sent = e.sent;
          }
        } else if constexpr (std::is_same_v<T, Event::UploadDone>) {
          for (auto& u : uploads) {
            if (u.key != e.key) continue;
            if (e.outcome) {
              u.sent = u.size;
              u.file_id = *e.outcome;
            } else {
              u.error = e.outcome.error();
            }
          }
        } else if constexpr (std::is_same_v<T, Event::DownloadFile>) {
          const auto it = downloads.find(e.file_id);
          // A download runs as long as it has neither a path nor an error. A finished or failed
          // one may be started again, which resets its entry to 0 bytes received.
          const bool running = it != downloads.end() && !it->second.path && !it->second.error;
          if (running || !connected()) return true;
          downloads[e.file_id] = Download{.size = e.size, .received = 0, .path = {}, .error = {}};
          out.emplace_back(Command::Download{e.file_id});
        } else if constexpr (std::is_same_v<T, Event::DownloadProgress>) {
          if (auto it = downloads.find(e.file_id); it != downloads.end()) it->second.received = e.received;
        } else if constexpr (std::is_same_v<T, Event::DownloadDone>) {
          const auto it = downloads.find(e.file_id);
          if (it == downloads.end()) return true;
          if (e.outcome) {
            // Progress reports need not have reached the full size, so the count is set to it
            // here.
            it->second.received = it->second.size;
            it->second.path = *e.outcome;
            out.emplace_back(Command::Reveal{*e.outcome});
          } else {
            it->second.error = e.outcome.error();
          }
        }
        // Our avatar photo.
        else if constexpr (std::is_same_v<T, Event::SetAvatarPhoto>) {
          // Setting and removing the photo share photo_busy, so one job runs at a time;
          // AvatarPhotoDone releases it whatever the outcome. Both need a person id and a server
          // name.
          if (!connected() || !me_person || server_name.empty() || photo_busy) return true;
          const auto size = e.bytes ? e.bytes->size() : 0;
          // Checked before photo_busy is set, so a refused photo doesn't block the next try. The
          // accepted range is 1 to 131,072 bytes.
          if (size == 0 || size > kMaxPhotoBytes) {
            photo_error = fmt::format("photos must be at most {} KB", 128);
            return true;
          }
          photo_busy = true;
          photo_error.reset();
          out.emplace_back(Command::SetAvatarPhoto{std::move(e.mime), std::move(e.bytes)});
        } else if constexpr (std::is_same_v<T, Event::RemoveAvatarPhoto>) {
          if (!connected() || !me_person || server_name.empty() || photo_busy) return true;
          photo_busy = true;
          photo_error.reset();
          out.emplace_back(Command::RemoveAvatarPhoto{});
        } else if constexpr (std::is_same_v<T, Event::AvatarPhotoDone>) {
          photo_busy = false;
          // Success clears the error, failure replaces it.
          photo_error = e.outcome ? std::nullopt : std::optional(e.outcome.error());
        }
        // Our screen share.
        else if constexpr (std::is_same_v<T, Event::StartShare>) {
          // A share goes from Off to Picking here, to Asking once a source is chosen, and from
          // Starting to On when capture reports success. Each event is checked against the phase
          // it belongs to, so late results can't revive a stopped share.
          if (share.phase != Share::Off || !connected() || !voice_channel) return true;
          share = ShareState{Share::Picking, e.fps};
          share_error.reset();
          out.emplace_back(Command::PickShare{});
        } else if constexpr (std::is_same_v<T, Event::SharePicked>) {
          const bool chosen = std::holds_alternative<SharePick::Chosen>(e.outcome.value);
          if (share.phase != Share::Picking) {
            if (chosen) out.emplace_back(Command::StopShare{});  // releases what was picked too late
            return true;
          }
          if (chosen) {
            share.phase = Share::Asking;
            push_session(out, SessionCmd::StartShare{share.fps});
          } else {
            // A pick that was cancelled ends without a message; one that failed leaves its error.
            share = ShareState{};
            if (auto* failed = std::get_if<SharePick::Failed>(&e.outcome.value)) share_error = std::move(failed->error);
          }
        } else if constexpr (std::is_same_v<T, Event::ShareStarted>) {
          if (share.phase != Share::Starting) return true;
          if (e.outcome) {
            share.phase = Share::On;
            return true;
          }
          share = ShareState{};
          share_error = e.outcome.error();
          // The session was already asked to start the share, so it must be told to stop along
          // with the local capture.
          push_session(out, SessionCmd::StopShare{});
          out.emplace_back(Command::StopShare{});
        } else if constexpr (std::is_same_v<T, Event::ShareEnded>) {
          // Capture may still report its end after the share was stopped; by then the phase is
          // neither of these and no second stop goes out.
          if (share.phase != Share::Starting && share.phase != Share::On) return true;
          share = ShareState{};
          share_error = std::move(e.reason);
          push_session(out, SessionCmd::StopShare{});
          out.emplace_back(Command::StopShare{});
        } else if constexpr (std::is_same_v<T, Event::StopShare>) {
          if (share.phase == Share::Off) return true;
          // While picking, the session has not been asked for anything yet, so there is nothing to
          // withdraw there. The local StopShare command is sent in either case.
          if (share.phase != Share::Picking) push_session(out, SessionCmd::StopShare{});
          share = ShareState{};
          out.emplace_back(Command::StopShare{});
        }
        // Watching.
        else if constexpr (std::is_same_v<T, Event::Watch>) {
          // Choosing another user replaces the current one directly, without an Unwatch in
          // between; choosing the same user again does nothing.
          if (!connected() || watching == e.user_id) return true;
          watching = e.user_id;
          watch_error.reset();
          push_session(out, SessionCmd::Watch{e.user_id});
        } else if constexpr (std::is_same_v<T, Event::Unwatch>) {
          // The exchange clears watching and tells whether it was set, so Unwatch is sent once.
          if (std::exchange(watching, std::nullopt)) push_session(out, SessionCmd::Unwatch{});
        } else if constexpr (std::is_same_v<T, Event::RequestKeyframe>) {
          if (watching) push_session(out, SessionCmd::RequestKeyframe{});
        }
        // Our camera.
        else if constexpr (std::is_same_v<T, Event::CameraOn>) {
          if (camera.phase != Camera::Off || !connected() || !voice_channel) return true;
          // The device is kept in camera, while the session is told just the quality. Unlike a
          // share there is no picking step, so the phase goes straight to Asking.
          camera = CameraState{Camera::Asking, std::move(e.device), e.quality};
          camera_error.reset();
          push_session(out, SessionCmd::CameraOn{e.quality});
        } else if constexpr (std::is_same_v<T, Event::CameraStarted>) {
          if (camera.phase != Camera::Starting) return true;
          if (e.outcome) {
            camera.phase = Camera::On;
            return true;
          }
          camera = CameraState{};
          camera_error = e.outcome.error();
          push_session(out, SessionCmd::CameraOff{});
        } else if constexpr (std::is_same_v<T, Event::CameraEnded>) {
          // In Asking no capture runs yet, so an end reported then belongs to an earlier camera
          // and must not cancel the new request.
          if (camera.phase != Camera::Starting && camera.phase != Camera::On) return true;
          camera = CameraState{};
          camera_error = std::move(e.reason);
          push_session(out, SessionCmd::CameraOff{});
          out.emplace_back(Command::StopCamera{});
        } else if constexpr (std::is_same_v<T, Event::CameraOff>) {
          if (camera.phase == Camera::Off) return true;
          camera = CameraState{};
          push_session(out, SessionCmd::CameraOff{});
          out.emplace_back(Command::StopCamera{});
        } else if constexpr (std::is_same_v<T, Event::ListCameras>) {
          out.emplace_back(Command::ListCameras{});
        } else if constexpr (std::is_same_v<T, Event::RequestCameraPermission>) {
          out.emplace_back(Command::RequestCameraPermission{});
        } else if constexpr (std::is_same_v<T, Event::CamerasListed>) {
          // The cast carries the number over unchanged, so the values of access and of
          // CameraPermission have to stay in step.
          camera_permission = static_cast<CameraPermission>(e.access);
          cameras = std::move(e.cameras);
        }
        // Others' cameras.
        else if constexpr (std::is_same_v<T, Event::HideCamera>) {
          if (!connected() || !voice_channel || me == e.user_id) return true;
          // insert reports whether the id was new, so hiding the same camera twice sends one
          // message.
          if (hidden_cameras.insert(e.user_id).second) push_session(out, SessionCmd::HideCamera{e.user_id});
        } else if constexpr (std::is_same_v<T, Event::ShowCamera>) {
          // The erase comes first in the condition so that the id is removed even without a
          // connection; the message is sent just when something was removed and a connection
          // exists.
          if (hidden_cameras.erase(e.user_id) && connected()) push_session(out, SessionCmd::ShowCamera{e.user_id});
        } else if constexpr (std::is_same_v<T, Event::RequestCameraKeyframe>) {
          // Our own picture comes from the local camera, so the request goes to it directly,
          // provided capture is starting or on. For others the session is asked, and just for a
          // camera that receives_camera says we get.
          if (me == e.user_id && (camera.phase == Camera::Starting || camera.phase == Camera::On)) {
            out.emplace_back(Command::CameraKeyframe{});
          } else if (connected() && receives_camera(e.user_id)) {
            push_session(out, SessionCmd::RequestCameraKeyframe{e.user_id});
          }
        }
        // Key-frame requests for what we send.
        else if constexpr (std::is_same_v<T, Event::Session>) {
          if (std::holds_alternative<session::SessionEvent::ScreenKeyframe>(e.event.value)) {
            // The event counts as handled even when nothing is being shared; a request that
            // arrives after the share ended is dropped.
            if (share.phase == Share::Starting || share.phase == Share::On) out.emplace_back(Command::ShareKeyframe{});
            return true;
          }
          if (std::holds_alternative<session::SessionEvent::CameraKeyframe>(e.event.value)) {
            if (camera.phase == Camera::Starting || camera.phase == Camera::On)
              out.emplace_back(Command::CameraKeyframe{});
            return true;
          }
          // Other session events are not for this function, so they are passed on unchanged.
          return false;
        } else {
          return false;
        }
        return true;
      },
      event);
}

}  // namespace dovrin::appcore
