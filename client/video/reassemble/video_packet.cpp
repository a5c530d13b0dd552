/*
 * Turns a received datagram into a VideoPacket that owns its bytes, keeping "not video" (an empty
 * optional) apart from "malformed" (an error) so the caller can count only the latter.
 */
#include "client/video/reassemble/video_packet.h"

#include "proto/video.h"

namespace dovrin::video {

std::expected<std::optional<VideoPacket>, MalformedVideo> VideoPacket::from_datagram(
    const proto::voice::Header& header, std::span<const std::uint8_t> payload) {
  const auto fragment = proto::video::parse_fragment(proto::voice::Datagram{header, payload});
  if (!fragment) {
    if (fragment.error().which == proto::video::FragmentError::NotVideo) return std::optional<VideoPacket>{};
    return std::unexpected(MalformedVideo{});
  }
  VideoPacket p;
  p.sender = fragment->sender;
  // The timestamp comes from the media header, the other fields from the parsed fragment.
  p.ts = header.ts;
  p.stream = fragment->stream;
  p.frame = fragment->header.frame;
  p.frag = fragment->header.frag;
  p.frags = fragment->header.frags;
  p.flags = fragment->header.flags;
  p.data.assign(fragment->data.begin(), fragment->data.end());
  return std::optional<VideoPacket>(std::move(p));
}

}  // namespace dovrin::video
