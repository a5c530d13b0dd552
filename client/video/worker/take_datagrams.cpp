#include "client/video/worker/take_datagrams.h"

namespace dovrin::video::worker {

std::size_t take_datagrams(std::unique_ptr<VideoPacket> first, rt::Receiver<std::unique_ptr<VideoPacket>>& queue,
                           const std::function<void(const VideoPacket&)>& take) {
  std::size_t taken = 0;
  if (first) {
    take(*first);
    ++taken;
  }
  // Bounded by what is queued now, so a flood arriving meanwhile cannot hold the pass.
  for (std::size_t left = queue.len(); left > 0; --left) {
    auto more = queue.try_recv();
    if (!more) break;
    if (!*more) continue;  // a command's wake-up: the command is applied already
    take(**more);
    ++taken;
  }
  return taken;
}

}  // namespace dovrin::video::worker
