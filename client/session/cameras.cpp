/*
 * Keeps track of whose cameras are on, paused or hidden, and derives from it the users whose video
 * should be received. Server messages are dispatched by type to small overloads that edit this
 * shared state and return a message for the video thread only when our own camera has to change.
 * They do not recompute the receive list: update() does that and reports it only when it differs
 * from the previous one. Users whose stream was paused or resumed collect in a restart set until
 * they are taken.
 */
#include "client/session/cameras.h"

#include <algorithm>
#include <variant>

#include "runtime/log.h"

namespace dovrin::session {
namespace {

namespace server = proto::control::server;
constexpr std::string_view kTarget = "client::session";

std::set<std::uint32_t> echo_ids(std::span<const proto::control::ChannelInfo> channels) {
  std::set<std::uint32_t> ids;
  for (const auto& c : channels) {
    if (c.echo) ids.insert(c.id);
  }
  return ids;
}

// The camera effects of each server message the roster follows; the message for the video thread, if any.
using Answer = std::optional<video::VideoMsg>;

Answer on(Cameras& c, const server::UserJoined& m, std::uint32_t) {
  if (m.user.camera) c.cameras_on[m.user.id] = *m.user.camera;
  return std::nullopt;
}

Answer on(Cameras& c, const server::UserLeft& m, std::uint32_t) {
  c.cameras_on.erase(m.user_id);
  c.paused.erase(m.user_id);
  c.hidden.erase(m.user_id);
  return std::nullopt;
}

// Another user's move forgets their camera and pause but keeps them hidden, unlike leaving. Our
// own move drops all pause marks and switches our camera off, while the other users' cameras stay
// recorded.
Answer on(Cameras& c, const server::UserMoved& m, std::uint32_t own_id) {
  if (m.user_id != own_id) {
    c.cameras_on.erase(m.user_id);
    c.paused.erase(m.user_id);
    return std::nullopt;
  }
  c.paused.clear();
  c.cameras_on.erase(own_id);
  if (!c.own_camera) return std::nullopt;
  c.own_camera.reset();
  return video::VideoMsg::Camera{std::nullopt};
}

Answer on(Cameras& c, const server::ChannelsChanged& m, std::uint32_t) {
  c.echo_channels = echo_ids(m.channels);
  return std::nullopt;
}

Answer on(Cameras& c, const server::CameraStarted& m, std::uint32_t own_id) {
  c.cameras_on[m.user_id] = m.quality;
  // A repeated start at the quality we already have yields no message; a different quality does,
  // so the video thread follows the change.
  if (m.user_id != own_id || c.own_camera == m.quality) return std::nullopt;
  log::info(kTarget, "our camera started", {{"quality", proto::control::debug_name(m.quality)}});
  c.own_camera = m.quality;
  return video::VideoMsg::Camera{m.quality};
}

Answer on(Cameras& c, const server::CameraStopped& m, std::uint32_t own_id) {
  c.cameras_on.erase(m.user_id);
  c.paused.erase(m.user_id);
  // When a move has already cleared our camera, a later stop finds nothing to switch off and sends
  // no second message.
  if (m.user_id != own_id || !c.own_camera) return std::nullopt;
  c.own_camera.reset();
  log::info(kTarget, "our camera stopped");
  return video::VideoMsg::Camera{std::nullopt};
}

Answer on(Cameras& c, const server::CameraPaused& m, std::uint32_t) {
  c.paused.insert(m.user_id);
  // Pausing and resuming both ask for a restart, and the request stays until take_restart()
  // collects it.
  c.restart.insert(m.user_id);
  return std::nullopt;
}

Answer on(Cameras& c, const server::CameraResumed& m, std::uint32_t) {
  c.paused.erase(m.user_id);
  c.restart.insert(m.user_id);
  return std::nullopt;
}

// Every other server message leaves the roster as it is.
template <typename M>
Answer on(Cameras&, const M&, std::uint32_t) {
  // Overload resolution prefers the non-template functions above when both match equally, so this
  // one gets only the types they do not name.
  return std::nullopt;
}

}  // namespace

Cameras Cameras::create(std::span<const proto::control::UserInfo> users,
                        std::span<const proto::control::ChannelInfo> channels) {
  Cameras cameras;
  for (const auto& u : users) {
    if (u.camera) cameras.cameras_on[u.id] = *u.camera;
  }
  cameras.echo_channels = echo_ids(channels);
  return cameras;
}

std::vector<std::uint32_t> Cameras::receivers(const std::set<std::uint32_t>& members, std::uint32_t own_id,
                                              bool echo) const {
  std::vector<std::uint32_t> list;
  for (const auto& [user, quality] : cameras_on) {
    // Our own camera is received only in an echo channel, where we are meant to see ourselves.
    if (members.contains(user) && !hidden.contains(user) && !paused.contains(user) && (user != own_id || echo)) {
      list.push_back(user);
    }
  }
  return list;
}

std::optional<std::vector<std::uint32_t>> Cameras::update(const std::set<std::uint32_t>& members,
                                                          std::optional<std::uint32_t> target_channel,
                                                          std::uint32_t own_id) {
  const bool echo = target_channel && echo_channels.contains(*target_channel);
  auto list = receivers(members, own_id, echo);
  // Nothing means unchanged, while an empty list is a real change. With 4 and 9 received, a pause
  // of 9 returns {4}; the next call returns nothing.
  if (list == receiving) return std::nullopt;
  receiving = list;
  return list;
}

// Unlike our own move reported by the server, this also clears the hidden users. Whichever of the
// two runs first resets our camera, so the other returns no message for it.
std::optional<video::VideoMsg> Cameras::channel_changed(std::uint32_t own_id) {
  hidden.clear();
  paused.clear();
  cameras_on.erase(own_id);
  if (!own_camera) return std::nullopt;
  own_camera.reset();
  return video::VideoMsg::Camera{std::nullopt};
}

std::optional<video::VideoMsg> Cameras::on_server(const proto::control::ServerMsg& msg, std::uint32_t own_id) {
  return std::visit([&](const auto& m) { return on(*this, m, own_id); }, msg);
}

std::vector<std::uint32_t> Cameras::take_restart() {
  std::vector<std::uint32_t> users(restart.begin(), restart.end());
  restart.clear();
  return users;
}

}  // namespace dovrin::session
