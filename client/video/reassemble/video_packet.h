#pragma once
// One received video datagram, checked and copied out of the receive buffer on the receiving thread
// and queued to the video worker.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "proto/enums.h"
#include "proto/voice.h"

namespace dovrin::video {

using Stream = proto::control::Stream;

// A video datagram that cannot be a fragment. It carries no text: the caller only counts it.
struct MalformedVideo {
  bool operator==(const MalformedVideo&) const = default;
};

struct VideoPacket {
  std::uint32_t sender = 0;  // the media header's id: the sending user
  std::uint32_t ts = 0;      // 90 kHz timestamp of the frame
  proto::control::Stream stream = proto::control::Stream::Screen;
  std::uint16_t frame = 0;
  std::uint16_t frag = 0;
  std::uint16_t frags = 0;
  std::uint8_t flags = 0;
  std::vector<std::uint8_t> data;  // the fragment's bytes, at least one

  // Nothing inside for datagrams that are not video (audio, keep-alive). MalformedVideo for a payload
  // of 8 bytes or fewer, a reserved byte other than 0, `frag` not below `frags`, or flags of 16 or more.
  static std::expected<std::optional<VideoPacket>, MalformedVideo> from_datagram(const proto::voice::Header& header,
                                                                                 std::span<const std::uint8_t> payload);

  bool operator==(const VideoPacket&) const = default;
};

}  // namespace dovrin::video
