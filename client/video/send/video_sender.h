#pragma once
// The sender of one outgoing video stream (the screen share or the camera).
//
//   VideoSender sender(281'250.0);                       // bytes per second, fixed for its life
//   sender.push_frame_ltr(au, sets, key, ltr, ts, now);  // one encoded frame in
//   while (auto d = sender.poll(now, buffer)) send(*d);  // paced fragments out
//
// A frame body is the access unit, or for frames with parameter sets [u16 length][sets][access unit];
// it is cut into 1,180-byte pieces, each sent behind the 8-byte fragment header. Sent frames are kept
// for one second so that pieces the receivers report missing can be resent (at most twice each,
// ahead of all first sends, in ascending order). When more than 150 ms worth of first sends of
// non-key frames wait, they are discarded (key-frame pieces and resends stay) and the caller is told
// to ask its encoder for a key frame. One sequence numbers every datagram, first sends and resends.
//
// Single-threaded: owned by the video worker.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "client/video/send/frame_error.h"
#include "runtime/clock.h"

namespace dovrin::video {

// The largest parameter-set prefix and frame body a sender accepts (both inclusive).
inline constexpr std::size_t kMaxParameterSets = 65'535;
inline constexpr std::size_t kMaxFrameBody = 4 * 1024 * 1024;
// Queued first sends worth more than this are discarded when the next frame comes.
inline constexpr auto kMaxBacklog = std::chrono::milliseconds(150);
// Sent frames are kept this long for resends.
inline constexpr auto kSentHistory = std::chrono::seconds(1);
// A sender up to this far behind its schedule catches up in a burst; further behind it starts afresh.
inline constexpr auto kCatchUp = std::chrono::milliseconds(5);
// How often one fragment may be resent.
inline constexpr std::uint8_t kMaxResends = 2;
// A datagram payload: the fragment header and the largest piece.
inline constexpr std::size_t kMaxVideoPayload = 1'188;

// Cumulative counters of one sender.
struct SenderStats {
  std::uint64_t frames = 0;            // frames accepted
  std::uint64_t fragments_sent = 0;    // first sends written
  std::uint64_t fragments_resent = 0;  // resends written
  std::uint64_t frames_dropped = 0;    // frames whose queued pieces the backlog rule discarded
  std::uint64_t resends_refused = 0;   // requested pieces that were refused

  bool operator==(const SenderStats&) const = default;
};

// What `push_frame_ltr` answers for an accepted frame.
struct PushedFrame {
  std::uint16_t frame = 0;  // the frame's number
  bool dropped = false;     // earlier frames were discarded and this one is no key frame: ask for one
  bool operator==(const PushedFrame&) const = default;
};

// One datagram payload written by `poll`.
struct SentDatagram {
  std::size_t len = 0;    // bytes written into the caller's buffer (8 + piece)
  std::uint32_t ts = 0;   // the frame's 90 kHz timestamp
  std::uint16_t seq = 0;  // the datagram's sequence number
  bool operator==(const SentDatagram&) const = default;
};

class VideoSender {
 public:
  // An empty sender pacing at `rate` bytes per second (must be positive).
  explicit VideoSender(double rate) : rate_(rate) {}

  // Accepts one encoded frame. `data` is the access unit; `parameter_sets`, when given, are put in
  // front of it with their length. A key frame never carries the refresh flag, even with `ltr`. Fails
  // on an empty access unit, parameter sets over 65,535 bytes or a body over 4 MiB; then nothing has
  // changed.
  std::expected<PushedFrame, FrameError> push_frame_ltr(std::span<const std::uint8_t> data,
                                                        std::optional<std::span<const std::uint8_t>> parameter_sets,
                                                        bool key, bool ltr, std::uint32_t ts, rt::Instant now);

  // Writes the next due fragment into `out` (at least 1,188 bytes). Nothing when no fragment is due:
  // the pacing deadline lies after `now` or nothing is queued. At most one datagram per call.
  std::optional<SentDatagram> poll(rt::Instant now, std::span<std::uint8_t> out);

  // Queues the named pieces of a kept frame again, ahead of everything else. Requests for frames no
  // longer kept or already discarded, for indices out of range, or for pieces already resent twice
  // are counted in `resends_refused` and otherwise ignored.
  void resend(std::uint16_t frame, std::span<const std::uint16_t> frags);

  // The backlog rule: removes every queued first send that is not a piece of a kept key frame, marks
  // the frames it came from as discarded and clears the backlog. True when anything was removed.
  bool drop_queue();

  const SenderStats& stats() const { return stats_; }
  double rate() const { return rate_; }
  // The earliest instant the next fragment may leave; none in a new sender.
  std::optional<rt::Instant> next_at() const { return next_at_; }
  bool has_queued() const { return !queue_.empty(); }
  // Bytes of queued first sends of non-key frames (each piece plus its header).
  std::uint64_t backlog() const { return backlog_; }

 private:
  struct Queued {
    std::uint16_t frame = 0;
    std::uint16_t frag = 0;
    bool resend = false;
  };
  struct Sent {
    std::vector<std::uint8_t> resends;  // per piece
    rt::Instant sent_at;
    std::vector<std::uint8_t> data;  // the whole body; pieces are slices of it
    std::uint32_t ts = 0;
    std::uint16_t frame = 0;
    std::uint16_t frags = 0;
    bool dropped = false;
    std::uint8_t flags = 0;
  };

  Sent* find(std::uint16_t frame);

  std::deque<Sent> sent_;
  std::deque<Queued> queue_;
  std::optional<rt::Instant> next_at_;
  double rate_;
  std::uint64_t backlog_ = 0;
  SenderStats stats_;
  std::uint16_t next_frame_ = 0;
  std::uint16_t next_seq_ = 0;
};

// The pacing step after `bytes` left at `rate`: from the old deadline when `now` is at most 5 ms past
// it, else from `now`.
rt::Instant paced_deadline(std::optional<rt::Instant> deadline, rt::Instant now, std::size_t bytes, double rate);

}  // namespace dovrin::video
