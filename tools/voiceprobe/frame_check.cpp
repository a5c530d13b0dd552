/*
 * Checks that received video frames decode, with one decoder per user and stream. Events without
 * frame data give nullopt; a frame that has no decoder yet or fails to decode gives a default
 * Decoded.
 */
#include "tools/voiceprobe/frame_check.h"

#include "client/video/reassemble/reassembler.h"

namespace dovrin::voiceprobe {

std::optional<Decoded> FrameCheck::check(const session::SessionEvent& event) {
  const auto* frame = event.get_if<session::SessionEvent::VideoFrame>();
  if (!frame || !frame->data) return std::nullopt;
  const auto key = std::pair{frame->user_id, static_cast<int>(frame->stream)};
  if (frame->data->parameter_sets) {
    // If the new sets do not open, an earlier decoder stays in use.
    if (auto opened = video::H264Decoder::open(*frame->data->parameter_sets)) {
      decoders_.insert_or_assign(key, std::move(*opened));
    }
  }
  const auto at = decoders_.find(key);
  if (at == decoders_.end()) return Decoded{};
  const auto picture = at->second.decode(frame->data->data);
  if (!picture) return Decoded{};
  return Decoded{true, picture->width, picture->height};
}

}  // namespace dovrin::voiceprobe
