#pragma once
// One pass's share of the video thread's datagram queue.

#include <cstddef>
#include <functional>
#include <memory>

#include "client/video/reassemble/video_packet.h"
#include "runtime/channel.h"

namespace dovrin::video::worker {

// The received datagrams of one pass: `first` (the entry that ended the wait, none when it was a
// command's wake-up) and then every datagram queued now, wake-ups skipped, so that a pass woken by a
// command still takes the datagrams queued beside its wake-up instead of leaving them for the next
// wait. `take` sees each in queue order; answers how many it saw.
std::size_t take_datagrams(std::unique_ptr<VideoPacket> first, rt::Receiver<std::unique_ptr<VideoPacket>>& queue,
                           const std::function<void(const VideoPacket&)>& take);

}  // namespace dovrin::video::worker
