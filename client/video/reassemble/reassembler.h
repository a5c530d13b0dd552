#pragma once
// Reassembly of one received video stream (one sender's screen or camera).
//
//   Reassembler r(now);
//   r.push(frame, frag, frags, flags, ts, bytes, now);   // every fragment as it arrives
//   const auto out = r.poll(now, 150ms);                 // frames in order, repair requests
//
// Frames are numbered on an extended scale (32 bits, starting at 1,048,576 plus the first frame
// number seen) so that the 16-bit wire numbers wrap cleanly. Missing fragments are asked for 25 ms
// after they went missing and once more one interval later, never a third time; a frame at the head
// that does not complete within 500 ms is given up. After a loss the stream waits for a starting point:
// a key frame, or a long-term-reference frame when the stream was decoding well until shortly before.
// While waiting it asks for one at most once a second. Stored bytes stay within 6 MiB and 120 frames.
//
// Single-threaded: owned by the video worker. Nothing here logs; everything is counted.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "client/video/reassemble/video_packet.h"
#include "runtime/clock.h"

namespace dovrin::video {

namespace reassemble {

inline constexpr std::size_t kPieceSize = 1'180;
// A receiver accepts every frame a sender may send: a 4 MiB body is 3,555 fragments.
inline constexpr std::uint16_t kMaxFragments = 3'555;
inline constexpr std::uint64_t kMaxBytes = 6 * 1024 * 1024;
inline constexpr std::size_t kMaxFrames = 120;
inline constexpr std::int64_t kMaxJump = 30;
inline constexpr auto kFirstNack = std::chrono::milliseconds(25);
inline constexpr std::uint8_t kMaxNacks = 2;
inline constexpr std::size_t kMaxNackList = 64;
inline constexpr auto kGiveUp = std::chrono::milliseconds(500);
inline constexpr auto kRequestEvery = std::chrono::seconds(1);
inline constexpr auto kLtrWindow = std::chrono::milliseconds(1'500);
inline constexpr auto kAckEvery = std::chrono::milliseconds(250);
inline constexpr std::uint32_t kFirstExtended = 1'048'576;

// One frame being collected. A gap slot (`partial` false) stands for a skipped frame number of which
// nothing arrived; a partial slot holds at least one fragment.
struct Slot {
  bool partial = false;
  rt::Instant first_seen;
  // Gap slots.
  std::optional<rt::Instant> last_nack;
  std::uint8_t nack_count = 0;
  // Partial slots, one entry per fragment. An absent piece is empty (stored pieces have at least a byte).
  std::vector<std::vector<std::uint8_t>> pieces;
  std::vector<std::optional<rt::Instant>> missing_since;
  std::vector<std::uint8_t> nack_counts;
  std::vector<std::optional<rt::Instant>> last_nacks;
  std::uint64_t bytes = 0;
  std::uint32_t ts = 0;
  std::uint16_t frags = 0;
  std::uint16_t received = 0;
  std::uint8_t flags = 0;  // without the resend bit

  bool complete() const { return partial && received == frags; }
  bool key() const;
  bool long_term() const;
};

// Sets `missing_since` to `now` for fragments 0 to count-1 that have neither a piece nor a mark yet.
void mark_missing(Slot& slot, std::uint16_t count, rt::Instant now);

// One complete frame as handed on.
struct Frame {
  std::vector<std::uint8_t> data;                           // the access unit
  std::optional<std::vector<std::uint8_t>> parameter_sets;  // present when the body carried them
  std::uint32_t ts = 0;
  std::uint16_t frame = 0;
  bool key = false;
  bool operator==(const Frame&) const = default;
};

// Fragments asked for again, for one frame.
struct Nack {
  std::uint16_t frame = 0;
  std::vector<std::uint16_t> frags;  // ascending, at most 64
  bool operator==(const Nack&) const = default;
};

struct Polled {
  std::vector<Frame> frames;  // in frame order
  std::vector<Nack> nacks;
  std::optional<std::uint16_t> ack;  // acknowledge this frame
  bool keyframe = false;             // ask the sender for a key frame
  bool ltr_refresh = false;          // ask the sender for a long-term-reference refresh instead
};

}  // namespace reassemble

// Cumulative counters of one reassembler.
struct ReassemblyStats {
  std::uint64_t packets = 0;  // fragments pushed
  std::uint64_t duplicates = 0;
  std::uint64_t rejected = 0;        // malformed or inconsistent fragments, malformed frame bodies
  std::uint64_t late = 0;            // fragments of frames already handed on or given up
  std::uint64_t nacked = 0;          // fragments asked for again (a whole gap frame counts one)
  std::uint64_t repaired = 0;        // fragments that arrived after being asked for
  std::uint64_t delivered = 0;       // frames handed on
  std::uint64_t discarded = 0;       // frames given up, evicted or skipped
  std::uint64_t requests = 0;        // key-frame or refresh requests
  std::uint64_t ltr_requests = 0;    // of which refresh requests
  std::uint64_t ltr_recoveries = 0;  // restarts at a long-term-reference frame

  bool operator==(const ReassemblyStats&) const = default;
};

class Reassembler {
 public:
  // A reassembler waiting for its first key frame; its first request falls due one second after `now`.
  explicit Reassembler(rt::Instant now) : last_request_(now) {}

  // Stores one fragment. Fragments announcing more than 3,555 fragments, a non-last fragment that is
  // not exactly 1,180 bytes, a fragment that disagrees with the others of its frame, and fragments of
  // frames already handed on or given up are counted and dropped.
  void push(std::uint16_t frame, std::uint16_t frag, std::uint16_t frags, std::uint8_t flags, std::uint32_t ts,
            std::span<const std::uint8_t> data, rt::Instant now);
  void push(const VideoPacket& packet, rt::Instant now) {
    push(packet.frame, packet.frag, packet.frags, packet.flags, packet.ts, packet.data, now);
  }

  // Hands on what is complete, in order, and says what to ask the sender for. `interval` is the wait
  // between the first and the second request for a missing fragment.
  reassemble::Polled poll(rt::Instant now, rt::Duration interval);

  // Forgets every frame numbered below `extended`, counting each as discarded.
  void drop_before(std::uint32_t extended);

  // Back to the initial state (counters included), with the next request due one second after `now`.
  void reset(rt::Instant now) { *this = Reassembler(now); }

  // The receiver refused a frame handed on: the stream waits for a key frame. The frame stays counted
  // as delivered only; whoever refused it counts the refusal.
  void refuse_frame();

  const ReassemblyStats& stats() const { return stats_; }
  bool waiting() const { return waiting_; }
  bool synced() const { return synced_; }
  std::uint64_t bytes() const { return bytes_; }
  std::size_t frames_stored() const { return slots_.size(); }

 private:
  struct Mark {
    std::uint16_t frame = 0;
    rt::Instant at;
  };

  void remove(std::map<std::uint32_t, reassemble::Slot>::iterator it);
  // Frame `number` and every one below it were handed on or given up: their fragments count as late
  // from now on, rather than starting the frame again (and counting it discarded a second time). While
  // waiting for a starting point `next_` only bounds what is taken; the start found sets it anew.
  void given_up_through(std::uint32_t number);
  bool ltr_allowed(rt::Instant now) const;
  bool head_expired(const reassemble::Slot& slot, rt::Instant now, rt::Duration interval) const;
  void hand_on(std::uint32_t number, reassemble::Slot slot, rt::Instant now, reassemble::Polled& out);
  void discard_unusable(rt::Instant now);
  void deliver(rt::Instant now, rt::Duration interval, reassemble::Polled& out);
  void nack(rt::Instant now, rt::Duration interval, reassemble::Polled& out);

  std::optional<std::uint32_t> newest_;
  std::optional<std::uint32_t> next_;
  rt::Instant last_request_;
  std::optional<Mark> last_delivered_;
  std::optional<Mark> last_ack_;
  std::map<std::uint32_t, reassemble::Slot> slots_;
  std::uint64_t bytes_ = 0;
  ReassemblyStats stats_;
  bool waiting_ = true;
  bool synced_ = false;
};

}  // namespace dovrin::video
