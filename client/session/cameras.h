#pragma once
// `Cameras`: the session's camera roster. It follows the server's camera messages and the local hide and
// show commands, and decides whose cameras the video thread receives: members of the target channel whose
// camera is on, not hidden and not paused, the own camera only in a channel that echoes media back.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "client/video/worker/video_msg.h"
#include "proto/control.h"

namespace dovrin::session {

struct Cameras {
  std::vector<std::uint32_t> receiving;                         // as last sent to the video thread, ascending
  std::map<std::uint32_t, proto::control::Quality> cameras_on;  // every camera the server reported on
  std::set<std::uint32_t> hidden;                               // hidden by the local user
  std::set<std::uint32_t> paused;                               // paused by the server
  std::set<std::uint32_t> echo_channels;                        // channels that send the own media back
  std::set<std::uint32_t> restart;                              // reception to restart; emptied every pass
  std::optional<proto::control::Quality> own_camera;            // the own camera as the server confirmed it

  // From the handshake: every user's camera that is on, and the echo channels.
  static Cameras create(std::span<const proto::control::UserInfo> users,
                        std::span<const proto::control::ChannelInfo> channels);

  // The cameras to receive, ascending.
  std::vector<std::uint32_t> receivers(const std::set<std::uint32_t>& members, std::uint32_t own_id, bool echo) const;

  // The receivers for the target channel when they differ from `receiving` (which then takes them).
  std::optional<std::vector<std::uint32_t>> update(const std::set<std::uint32_t>& members,
                                                   std::optional<std::uint32_t> target_channel, std::uint32_t own_id);

  // The own channel changed: forgets hidden and paused cameras and the own camera; answers the message
  // that turns the own camera off when it was on.
  std::optional<video::VideoMsg> channel_changed(std::uint32_t own_id);

  // The camera effects of one server message; answers the message for the video thread, if any.
  std::optional<video::VideoMsg> on_server(const proto::control::ServerMsg& msg, std::uint32_t own_id);

  // Takes `restart` out (leaving it empty), ascending.
  std::vector<std::uint32_t> take_restart();
};

}  // namespace dovrin::session
