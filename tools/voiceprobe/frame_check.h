#pragma once
// `--decode`: every received video frame through libavcodec, one decoder per sender and stream, opened
// at each key frame's parameter sets. A frame that decodes gives its size.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "client/session/event.h"
#include "client/video/decode/h264_decoder.h"

namespace dovrin::voiceprobe {

struct Decoded {
  bool decoded = false;
  int width = 0;
  int height = 0;
};

class FrameCheck {
 public:
  // The result for a `VideoFrame` event with a frame; none for any other event.
  std::optional<Decoded> check(const session::SessionEvent& event);

 private:
  std::map<std::pair<std::uint32_t, int>, video::H264Decoder> decoders_;
};

}  // namespace dovrin::voiceprobe
