#pragma once
// The windows' video subscriptions and the frame sink that routes every received frame by them.
//
//   video::VideoChannel video(native);                 // one handle, copies share the map
//   backend.set_video_sink(video.sink());              // the core loop, at its start
//   video.video_frames("compact", channel);            // a page subscribed (command)
//
// Camera frames go to "compact" when that window has a channel, screen frames to "screen" likewise,
// everything else to "main". A window's camera set narrows which cameras it wants. While the compact
// window has the cameras, the main window still gets those it shows (a native tile, or a camera its
// page names), as a main window left in view beside a compact window the mini logic opened does. The map's lock is
// held only for lookups and updates, never while native video or a channel is called.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "client/session/hooks.h"
#include "client/video/reassemble/reassembler.h"
#include "desktop/shell/message_channel.h"
#include "desktop/video/native_video.h"
#include "proto/enums.h"

namespace dovrin::desktop::video {

// Log target of the routing's warnings.
inline constexpr std::string_view kVideoTarget = "dovrin_desktop::video";

// One window's subscription.
struct Win {
  std::optional<std::set<std::uint32_t>> cameras;  // absent: every camera
  std::shared_ptr<MessageChannel> channel;         // null until the page calls video_frames
};

// Where a frame goes: the chosen window, its channel (null when none) and whether it wants the frame.
struct Route {
  std::string label;
  std::shared_ptr<MessageChannel> channel;
  bool wanted = true;
};

class VideoChannel {
 public:
  explicit VideoChannel(std::shared_ptr<NativeVideo> native = std::make_shared<NoNativeVideo>());

  // The page of `label` hands over its channel: that window's native tiles are reset, then its entry is
  // replaced by one that wants every camera and sends on `channel`.
  void video_frames(std::string_view label, std::shared_ptr<MessageChannel> channel) const;
  // The page of `label` names the users whose cameras it shows (duplicates collapse); the entry is made
  // without a channel when there is none, an existing channel is kept.
  void video_cameras(std::string_view label, std::span<const std::uint32_t> users) const;
  // Drops the entry of a closed window; "main" is never removed.
  void remove(std::string_view label) const;

  // The window a frame of `user` on `stream` goes to now.
  Route route(std::uint32_t user, proto::control::Stream stream) const;
  // The sink's work for one frame: true when the frame was taken (sent, or skipped because the chosen
  // window does not want that camera), false when no window has a channel or the send failed (logged
  // WARN "video frame to the UI: {}"). Camera frames go to native video first; while they go to the
  // compact window, a copy goes to the main window's native tile or to its page when it names that
  // camera. Video thread.
  bool deliver(std::uint32_t user, proto::control::Stream stream, ::dovrin::video::reassemble::Frame&& frame) const;
  // The frame sink for the backend; it shares this handle's map.
  session::FrameSink sink() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dovrin::desktop::video
