/*
 * Tracks the range of frame numbers seen on a stream across 16-bit wrap-around and logs the
 * closing summary.
 */
#include "client/video/worker/stream_tally.h"

#include "runtime/log.h"

namespace dovrin::video::worker {

void StreamTally::saw(std::uint16_t frame) {
  if (!first) {
    first = last = frame;
    return;
  }
  // Numbers wrap: a frame up to 32,767 ahead of another is the newer one.
  const auto ahead = [](std::uint16_t a, std::uint16_t b) { return static_cast<std::int16_t>(a - b) > 0; };
  // With `last` at 65,535, frame 2 differs by -65,533, which is 3 as a signed 16-bit number, so it
  // counts as newer.
  if (ahead(frame, last)) last = frame;
  // Fragments can arrive out of order, so a late one may move the start back.
  if (ahead(*first, frame)) first = frame;
}

void log_stopped(std::uint32_t user, proto::control::Stream stream, const Reassembler& reassembler,
                 const StreamTally& tally) {
  if (!tally.first) return;
  const auto& s = reassembler.stats();
  log::info("client::video::worker", "video: stopped receiving",
            {{"user", user},
             {"stream", stream == proto::control::Stream::Screen ? "screen" : "camera"},
             {"first", *tally.first},
             {"last", tally.last},
             {"delivered", s.delivered},
             {"taken", tally.taken},
             {"refused", tally.refused},
             {"discarded", s.discarded},
             {"held", reassembler.frames_stored()}});
}

}  // namespace dovrin::video::worker
