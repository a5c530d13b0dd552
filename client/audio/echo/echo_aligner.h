#pragma once
// Pairs the far end (what the speaker was given) with the near end (the microphone) block by block, so
// that the echo canceller sees both at a fixed offset however the sound server's callbacks are timed.
//
//   aligner.add_far(rendered);                // in the speaker callback
//   aligner.add_near(block);                  // in the microphone callback, one 10 ms block
//   while (aligner.next(far, near)) { canceller.analyze_far(far); canceller.process_near(near); }
//
// The canceller models the echo path as a delay it estimates once and then follows slowly. Fed from
// the callbacks as they come, that delay moves: a busy machine runs the callbacks late and in bursts
// (five microphone blocks, then the speaker's refill), and a block that has no far partner yet is
// cancelled against the wrong reference. Here every microphone block waits for the speaker block that
// belongs to it, and the pairing (the offset between the two sample streams) is chosen once, when
// both streams flow, and kept: the n-th microphone block after that always meets the n-th speaker
// block after the anchor.
//
// The anchor pairs the first microphone block with the newest speaker block rendered so far. That
// speaker audio is still in the sound server's buffer, so its echo lies ahead in the microphone stream
// and the canceller sees every far sample before its echo (the offset is the playback plus the capture
// latency at that moment, tens of milliseconds).
//
// A microphone block waits at most `kMaxWaitBlocks` for its partner: when the speaker stops (no
// speaker stream, a stalled or lost device) the waiting blocks go on with a silent far end and the
// pairing starts again once speaker audio flows. Far audio that piles up without microphone blocks
// (beyond `kMaxFarBlocks`) also restarts the pairing.
//
// A wait that has not come down to a block within `kBacklogWindow` speaker refills is a backlog, not
// the callbacks' order: after a stall the sound server hands the microphone's backlog over in pieces,
// and blocks of it that come after the speaker's catch-up would otherwise wait for real-time speaker
// audio for good, the microphone running that much later. All but a block of such a wait is let go with
// silent partners (the microphone's audio is kept; only its echo reference is missing), and the
// pairing goes on that many blocks further on. Allocates only when made.
//
// Not thread-safe: the caller serialises the calls (both run on the sound server's thread).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "client/audio/backlog/backlog.h"

namespace dovrin::audio {

class EchoAligner {
 public:
  static constexpr std::size_t kBlock = 480;         // 10 ms at 48 kHz
  static constexpr std::size_t kMaxWaitBlocks = 10;  // microphone blocks held for their partner (100 ms)
  static constexpr std::size_t kMaxFarBlocks = 50;   // speaker audio held ahead of the microphone (500 ms)
  static constexpr std::size_t kBacklogWindow = 50;  // speaker refills a wait above a block may last

  EchoAligner();

  // Appends rendered speaker samples (any count).
  void add_far(std::span<const float> samples);
  // Appends one microphone block, its newest sample taken at `taken` (the caller's clock, carried
  // through). More than kMaxWaitBlocks waiting end the pairing: next() then lets them go on with
  // silent partners until speaker audio comes again. Call next() until it answers false after every
  // add: a block added while kMaxWaitBlocks + 1 wait pushes the oldest out.
  void add_near(std::span<const float, kBlock> block, std::int64_t taken = 0);
  // Takes the next microphone block with its speaker partner into `near` and `far`: false while the
  // next microphone block still waits for its partner (or none waits).
  bool next(std::span<float, kBlock> far, std::span<float, kBlock> near);
  // When the newest sample of the microphone block next() gave out last was taken (as added).
  std::int64_t taken() const { return taken_; }
  // Forgets both streams and the pairing (a stopped unit, bypass).
  void reset();

  // Microphone blocks waiting.
  std::size_t waiting() const { return near_count_; }
  // Speaker samples held for coming microphone blocks.
  std::size_t far_held() const { return far_count_; }
  // Microphone blocks that went on with a silent partner since made.
  std::uint64_t unpaired() const { return unpaired_; }
  // Times the pairing was (re)made since made.
  std::uint64_t anchors() const { return anchors_; }
  // Microphone blocks let go of a backlog (with silent partners, counted in unpaired()) since made.
  std::uint64_t released() const { return released_; }

 private:
  void drop_far(std::size_t count);
  void pop_far(std::span<float> out);
  void pop_near(std::span<float, kBlock> out);

  std::vector<float> far_;  // ring of kMaxFarBlocks blocks
  std::size_t far_start_ = 0;
  std::size_t far_count_ = 0;
  std::vector<std::array<float, kBlock>> near_;  // ring of kMaxWaitBlocks + 1 blocks
  std::vector<std::int64_t> near_taken_;         // beside it: when each block's newest sample was taken
  std::int64_t taken_ = 0;
  std::size_t near_start_ = 0;
  std::size_t near_count_ = 0;
  bool anchored_ = false;
  // The wait as each speaker refill finds it, and the backlog's blocks still to let go.
  Backlog backlog_{kBacklogWindow, 1, 0};
  std::size_t release_ = 0;
  std::uint64_t released_ = 0;
  std::uint64_t unpaired_ = 0;
  std::uint64_t anchors_ = 0;
};

}  // namespace dovrin::audio
