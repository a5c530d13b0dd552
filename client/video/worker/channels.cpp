/*
 * Connects the producers to the video thread through three bounded queues, using sends that do not
 * wait. A message queued by `cmd` is followed by a null entry on the datagram queue to wake the
 * thread, and `video_channels` builds both ends around one shared set of counters.
 */
#include "client/video/worker/channels.h"

namespace dovrin::video {

bool VideoTx::cmd(VideoMsg message) {
  auto& queue = message.is_frame() ? frames_ : commands_;
  // Queued before the wake-up entry, so that a woken thread finds the message.
  const auto sent = queue.try_send(std::move(message));
  if (!sent) {
    // Other failures also answer false but are not counted as drops.
    if (sent.error() == rt::SendError::Full) counters_->messages_dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  (void)datagrams_.try_send(nullptr);  // a full queue wakes the thread anyway
  return true;
}

bool VideoTx::datagram(const proto::voice::Header& header, std::span<const std::uint8_t> payload) {
  auto packet = VideoPacket::from_datagram(header, payload);
  if (!packet) {
    counters_->malformed.fetch_add(1, std::memory_order_relaxed);
    // Still true: a malformed video datagram is used up here, and the caller must not go on to
    // handle it as another kind.
    return true;
  }
  if (!*packet) return false;
  const auto sent = datagrams_.try_send(std::make_unique<VideoPacket>(std::move(**packet)));
  if (!sent && sent.error() == rt::SendError::Full) {
    counters_->datagrams_dropped.fetch_add(1, std::memory_order_relaxed);
  }
  return true;
}

namespace worker {

std::pair<VideoTx, VideoThread> video_channels(std::shared_ptr<net::VoiceSocket> socket,
                                               net::control::SharedWriter control) {
  auto [commands_tx, commands_rx] = rt::bounded<VideoMsg>(128);
  auto [frames_tx, frames_rx] = rt::bounded<VideoMsg>(64);
  auto [datagrams_tx, datagrams_rx] = rt::bounded<std::unique_ptr<VideoPacket>>(2048);
  auto counters = std::make_shared<VideoCounters>();
  // Copies `counters`, so it must come before the thread's end takes the original by move.
  VideoTx tx(std::move(commands_tx), std::move(frames_tx), std::move(datagrams_tx), counters);
  VideoThread thread{std::move(commands_rx), std::move(frames_rx), std::move(datagrams_rx),
                     std::move(counters),    std::move(socket),    std::move(control)};
  return {std::move(tx), std::move(thread)};
}

}  // namespace worker

}  // namespace dovrin::video
