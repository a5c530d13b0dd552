#pragma once
// The video thread's once-a-second report; every counter is cumulative.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "client/video/reassemble/reassembler.h"
#include "client/video/send/video_sender.h"

namespace dovrin::video {

struct VideoReport {
  std::optional<SenderStats> screen_sender;                         // while sharing
  std::optional<std::pair<std::uint32_t, ReassemblyStats>> screen;  // while watching a screen
  std::optional<SenderStats> camera_sender;                         // while the camera is on
  std::vector<std::pair<std::uint32_t, ReassemblyStats>> cameras;   // in user order
  std::uint64_t datagrams_dropped = 0;
  std::uint64_t malformed = 0;
  std::uint64_t unwanted = 0;     // video datagrams for which no reassembler exists
  std::uint64_t undelivered = 0;  // frames neither the sink nor the event queue took
  std::uint64_t messages_dropped = 0;
  bool operator==(const VideoReport&) const = default;
};

}  // namespace dovrin::video
