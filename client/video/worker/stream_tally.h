#pragma once
// What became of one received stream's frames while its reassembler lived, for the line logged when
// the reassembler goes (the watched screen changes or ends, a camera is no longer received or starts
// over, the session ends):
//
//   INFO video: stopped receiving user=4 stream=screen first=14 last=1102 delivered=1074 taken=1073
//        refused=1 discarded=15 held=0
//
// `first` and `last` are the oldest and newest frame numbers the reassembler was given fragments of;
// every number between them was delivered (to the outlet, which took it or refused it), discarded by
// the reassembler (before a key frame, given up, evicted, or a number of which nothing arrived: one
// the sender never sent or the server never relayed is such a gap) or was still held when it went, so
// last - first + 1 = delivered + discarded + held and delivered = taken + refused, unless a jump of
// more than 30 frames cleared the reassembler in between (the numbers jumped over count nowhere).

#include <cstdint>
#include <optional>

#include "client/video/reassemble/reassembler.h"
#include "proto/enums.h"

namespace dovrin::video::worker {

struct StreamTally {
  std::optional<std::uint16_t> first;  // none until a fragment arrived
  std::uint16_t last = 0;              // the newest number, by 16-bit serial order
  std::uint64_t taken = 0;             // frames the outlet took
  std::uint64_t refused = 0;           // frames the outlet refused

  // A fragment of frame `frame` reached the reassembler.
  void saw(std::uint16_t frame);
};

// Logs the line above for `user`'s `stream`, when the reassembler was given any fragment.
void log_stopped(std::uint32_t user, proto::control::Stream stream, const Reassembler& reassembler,
                 const StreamTally& tally);

}  // namespace dovrin::video::worker
