#pragma once
// The user's two outgoing streams side by side, paced together so that their sum stays within the sum
// of their rates. The video worker calls `poll` until it answers nothing and sends each answer as a
// media datagram of kind 2 (screen) or 3 (camera) with the returned sequence number and timestamp.

#include <optional>
#include <span>

#include "client/video/send/video_sender.h"
#include "proto/enums.h"

namespace dovrin::video {

using Stream = proto::control::Stream;

struct OutgoingDatagram {
  Stream stream = Stream::Screen;
  SentDatagram datagram;
  bool operator==(const OutgoingDatagram&) const = default;
};

struct Outgoing {
  std::optional<VideoSender> screen;   // present while the screen is shared
  std::optional<VideoSender> camera;   // present while the camera is sent
  std::optional<rt::Instant> next_at;  // the shared deadline

  // Chooses the due sender (the camera on a tie), polls it and passes its answer on; the other sender
  // is not tried in the same call. Nothing while the shared deadline lies after `now`.
  std::optional<OutgoingDatagram> poll(rt::Instant now, std::span<std::uint8_t> out);

  // When the next fragment may leave: none when nothing is queued; otherwise the earliest deadline of
  // the senders with queued fragments (a sender without one counts as `now`), or the shared deadline
  // when that is later.
  std::optional<rt::Instant> deadline(rt::Instant now) const;

  // The sender of `stream`, when present.
  VideoSender* sender(Stream stream);
};

}  // namespace dovrin::video
