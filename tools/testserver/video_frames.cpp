/*
 * Turns datagrams into frame counts: sent() folds a run of equal frame numbers on one key into a
 * single count, and frames() and numbers() copy parts of that same table.
 */
#include "tools/testserver/video_frames.h"

namespace dovrin::testserver {

void VideoFrameTally::sent(std::uint32_t sender, proto::control::Stream stream, std::uint16_t frame, bool resend,
                           std::uint32_t receiver) {
  if (resend) return;
  Count& c = counts_[{sender, stream, receiver}];
  // A fresh entry has last at 0, so the count is tested too; otherwise an opening frame 0 would
  // pass for a repeat.
  if (c.frames > 0 && c.last == frame) return;
  if (c.frames == 0) c.first = frame;
  c.last = frame;
  ++c.frames;
}

std::map<VideoFrameTally::Key, std::uint64_t> VideoFrameTally::frames() const {
  std::map<Key, std::uint64_t> out;
  for (const auto& [key, c] : counts_) out.emplace(key, c.frames);
  return out;
}

std::map<VideoFrameTally::Key, std::pair<std::uint16_t, std::uint16_t>> VideoFrameTally::numbers() const {
  std::map<Key, std::pair<std::uint16_t, std::uint16_t>> out;
  for (const auto& [key, c] : counts_) out.emplace(key, std::pair(c.first, c.last));
  return out;
}

}  // namespace dovrin::testserver
