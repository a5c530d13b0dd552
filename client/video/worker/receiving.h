#pragma once
// The streams of other users this client receives: at most one watched screen and any number of
// cameras, each with its own reassembler. Polling turns their answers into frames to hand on and the
// control messages that ask the senders for repair. A screen is never acknowledged and never asked
// for a long-term-reference refresh: its encoder has none.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "client/video/reassemble/reassembler.h"
#include "proto/client_msg.h"

namespace dovrin::video {

struct Received {
  std::vector<std::tuple<std::uint32_t, Stream, reassemble::Frame>> frames;
  std::vector<proto::control::ClientMsg> messages;
};

struct Receiving {
  std::optional<std::pair<std::uint32_t, Reassembler>> screen;  // the watched screen
  std::map<std::uint32_t, Reassembler> cameras;                 // the received cameras

  // Keeps the reassemblers of listed users as they are, forgets the others and makes new ones for
  // listed users without one.
  void set_cameras(std::span<const std::uint32_t> users, rt::Instant now);

  // Polls the screen first, then each camera in user order.
  Received poll(rt::Instant now, rt::Duration interval);

  // The reassembler for `user`'s `stream`, when it is received.
  Reassembler* find(std::uint32_t user, Stream stream);

  // True while a screen is watched or a camera received.
  bool active() const { return screen || !cameras.empty(); }
};

}  // namespace dovrin::video
