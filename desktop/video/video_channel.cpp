/*
 * Routes received video frames to the windows that show them. Pages register a channel through
 * video_frames and may narrow their cameras through video_cameras; deliver, reached through the
 * function that sink returns, asks route for the window, offers camera frames to the native tiles
 * and otherwise sends a message to the page. Copies of a VideoChannel share one State, so a
 * registration made through one is seen by all.
 */
#include "desktop/video/video_channel.h"

#include <functional>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "desktop/video/frame_message.h"
#include "runtime/log.h"

namespace dovrin::desktop::video {

// The mutex guards `windows` only. `native` is set in the constructor and not replaced afterwards,
// so it is called without the lock.
struct VideoChannel::State {
  std::shared_ptr<NativeVideo> native;
  mutable std::mutex mutex;
  std::map<std::string, Win, std::less<>> windows;
};

namespace {

// Sends one frame to a page; false (logged) when the send failed.
bool send_frame(MessageChannel& channel, std::uint32_t user, proto::control::Stream stream,
                const ::dovrin::video::reassemble::Frame& frame) {
  FrameFields fields{.user = user,
                     .timestamp = frame.ts,
                     .key = frame.key,
                     .stream = stream,
                     .description = std::nullopt,
                     .data = frame.data};
  // The fields only borrow the frame's bytes; frame_message copies them into the message before
  // the send.
  if (frame.parameter_sets) fields.description = std::span<const std::uint8_t>(*frame.parameter_sets);
  const std::vector<std::uint8_t> message = frame_message(fields);
  if (auto sent = channel.send(message); !sent) {
    log::warn(kVideoTarget, fmt::format("video frame to the UI: {}", sent.error()));
    return false;
  }
  return true;
}

// The main window's page channel while it names `user` among the cameras it shows (none when it names
// no set: then it shows the cameras only while it has them to itself).
std::shared_ptr<MessageChannel> named_by_main(const VideoChannel::State& state, std::uint32_t user) {
  std::lock_guard lock(state.mutex);
  auto it = state.windows.find("main");
  if (it == state.windows.end() || !it->second.cameras || !it->second.cameras->contains(user)) return nullptr;
  return it->second.channel;
}

}  // namespace

VideoChannel::VideoChannel(std::shared_ptr<NativeVideo> native) : state_(std::make_shared<State>()) {
  state_->native = native ? std::move(native) : std::make_shared<NoNativeVideo>();
}

void VideoChannel::video_frames(std::string_view label, std::shared_ptr<MessageChannel> channel) const {
  state_->native->reset(label);
  Win replaced;  // dropped after the lock is released
  std::lock_guard lock(state_->mutex);
  auto [it, made] = state_->windows.try_emplace(std::string(label));
  // Replacing the whole entry also forgets the camera set, so a page that subscribes again gets
  // every camera routed to it until video_cameras is called anew.
  replaced = std::exchange(it->second, Win{std::nullopt, std::move(channel)});
}

void VideoChannel::video_cameras(std::string_view label, std::span<const std::uint32_t> users) const {
  std::set<std::uint32_t> cameras(users.begin(), users.end());
  std::lock_guard lock(state_->mutex);
  // This may create an entry that has no channel yet; route then passes over that window and falls
  // back to main.
  auto [it, made] = state_->windows.try_emplace(std::string(label));
  it->second.cameras = std::move(cameras);
}

void VideoChannel::remove(std::string_view label) const {
  if (label == "main") return;
  // Declared before the lock, so it is destroyed after the unlock, and a channel whose last
  // reference it holds is not torn down under the mutex.
  Win removed;
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(label);
  if (it == state_->windows.end()) return;
  removed = std::move(it->second);
  state_->windows.erase(it);
}

// The result holds its own reference to the channel, so the caller can send without the lock even
// if the window is removed meanwhile. If main has no entry either, the channel stays null and
// deliver can only return false once no native tile takes the frame.
Route VideoChannel::route(std::uint32_t user, proto::control::Stream stream) const {
  const bool camera = stream == proto::control::Stream::Camera;
  const std::string_view own = camera ? "compact" : "screen";
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(own);
  Route route{.label = std::string(own), .channel = nullptr, .wanted = true};
  if (it == state_->windows.end() || !it->second.channel) {
    route.label = "main";
    it = state_->windows.find(route.label);
  }
  if (it == state_->windows.end()) return route;
  route.channel = it->second.channel;
  // With the set {7}, camera frames of user 7 are wanted and those of user 9 are not; screen
  // frames ignore the set.
  route.wanted = !camera || !it->second.cameras || it->second.cameras->contains(user);
  return route;
}

bool VideoChannel::deliver(std::uint32_t user, proto::control::Stream stream,
                           ::dovrin::video::reassemble::Frame&& frame) const {
  Route route = this->route(user, stream);
  if (stream == proto::control::Stream::Camera) {
    // The compact window has the cameras; a main window that stays in view beside it (the mini window
    // opened it) still shows those it places natively or names.
    if (route.label != "main") {
      ::dovrin::video::reassemble::Frame copy = frame;
      // A native tile may consume what it is offered, so main gets a copy and the original stays
      // whole for the routed window. The outcome for main is not part of the return value.
      if (!state_->native->frame("main", user, copy)) {
        if (auto main = named_by_main(*state_, user)) (void)send_frame(*main, user, stream, copy);
      }
    }
    if (auto native = state_->native->frame(route.label, user, frame)) return *native;
  }
  if (!route.channel) return false;
  // A camera the page left out counts as delivered, so false is kept for a frame that should have
  // arrived and did not.
  if (!route.wanted) return true;
  return send_frame(*route.channel, user, stream, frame);
}

// The function holds a copy of this object and with it the shared State, so it stays usable after
// the original is gone.
session::FrameSink VideoChannel::sink() const {
  return std::make_shared<
      const std::function<bool(std::uint32_t, proto::control::Stream, ::dovrin::video::reassemble::Frame &&)>>(
      [self = *this](std::uint32_t user, proto::control::Stream stream, ::dovrin::video::reassemble::Frame&& frame) {
        return self.deliver(user, stream, std::move(frame));
      });
}

}  // namespace dovrin::desktop::video
