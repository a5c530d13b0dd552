/*
 * Passes one encoded frame to its stream's sender and reports what follows: a refusal to the log,
 * an accepted frame to the long-term reference records, a discarded queue to the outlet as a
 * key-frame request.
 */
#include "client/video/worker/channels.h"
#include "runtime/log.h"

namespace dovrin::video::worker {

void push_frame(Outgoing& outgoing, Stream stream, OutFrame frame, rt::Instant now, VideoOutlet& outlet,
                LtrTokens* tokens, LtrLink* link) {
  VideoSender* sender = outgoing.sender(stream);
  if (!sender) return;
  std::optional<std::span<const std::uint8_t>> sets;
  // A view into `frame`, which this function owns until it returns.
  if (frame.parameter_sets) sets = std::span<const std::uint8_t>(*frame.parameter_sets);
  const auto pushed = sender->push_frame_ltr(frame.data, sets, frame.key, frame.ltr, frame.ts, now);
  if (!pushed) {
    log::warn("client::video::worker", "video frame refused: " + pushed.error().message(),
              {{"stream", stream == Stream::Screen ? "Screen" : "Camera"}});
    return;
  }
  // Comes after the push because the record needs the number the sender assigned; a refused frame
  // has none.
  if (tokens && link) {
    tokens->record(pushed->frame, frame.ts, frame.key, frame.ltr, frame.ltr_token);
    link->publish({}, *tokens);
  }
  if (pushed->dropped) outlet.keyframe(stream);
}

}  // namespace dovrin::video::worker
