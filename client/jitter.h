#pragma once
// The play-out buffer of one remote talker. Voice payloads are pushed with their 16-bit sequence
// number and arrival instant; every 20 ms the talker's speaker pops what to play. A `DelayEstimator`
// (client/jitter_delay.h) turns the arrivals into the depth wanted (2 to 8 frames); the buffer is the
// play-out window that follows it: it grows at once by asking for fill frames and shrinks slowly by
// dropping or skipping single frames.
//
// All sequence comparisons use the signed 16-bit difference, so numbering wraps without effect.
// Single-threaded; no allocation after construction.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "client/jitter_delay.h"

namespace dovrin::jitter {

inline constexpr std::size_t kSlots = 8;
inline constexpr std::size_t kMaxPayload = 1188;

// One buffered packet; empty when `length` is 0.
struct Slot {
  std::uint64_t length = 0;
  std::array<std::uint8_t, kMaxPayload> payload{};
  std::uint16_t seq = 0;
};

// What to play for the next frame.
struct Pop {
  enum class Kind : std::uint8_t {
    Packet,   // play `payload` (already removed from the buffer)
    Lost,     // the frame due now is missing; the sequence number has advanced
    Fill,     // play one frame of concealment without consuming a sequence number
    Nothing,  // idle or still buffering: nothing to play
  };
  Kind kind = Kind::Nothing;
  // For Packet: the payload; it stays valid until the next push into the buffer.
  std::span<const std::uint8_t> payload;

  bool operator==(Kind k) const { return kind == k; }
};

class JitterBuffer {
 public:
  enum class Phase : std::uint8_t { Idle, Buffering, Playing };

  JitterBuffer() = default;

  // Accepts one received voice payload. Empty or over-long payloads, duplicates, packets too late to
  // play and packets beyond a full buffer are ignored.
  void push(std::uint16_t seq, Instant arrival, std::span<const std::uint8_t> payload);

  // What to play for the frame due at `now`; called once per 20 ms frame.
  Pop pop(Instant now);

  // The buffered packet whose sequence number is the next one to play, left in place; none while
  // idle or when it is not buffered. After Pop::Lost this is the packet following the lost one.
  std::optional<std::span<const std::uint8_t>> peek_next() const;

  // The depth the delay statistics and the spike hold ask for now.
  std::uint64_t wanted_depth() const { return delays_.wanted_depth(tick_); }

  // Read-only views for statistics and tests.
  Phase phase() const { return phase_; }
  std::uint64_t target() const { return target_; }
  std::uint64_t statistical_target() const { return delays_.statistical_target(); }
  std::uint64_t held_target() const { return delays_.held_target(); }
  std::uint16_t next_seq() const { return next_seq_; }
  std::uint64_t tick() const { return tick_; }
  // Packets currently buffered.
  std::size_t buffered() const;

 private:
  int find(std::uint16_t seq) const;
  bool all_empty() const;
  // The largest (distance of a buffered seq from `from`, at least −1) + 1; 0 when nothing is buffered.
  std::int64_t span_from(std::uint16_t from) const;
  void note_payload_length(std::size_t length);
  // Decides where `seq` may enter the window for `wanted` frames; false when it may not.
  bool admit(std::uint16_t seq, Instant arrival, std::uint64_t wanted);
  // Moves the window forward so that it ends at `seq`, dropping what falls out of it.
  void slide_to(std::uint16_t seq, std::uint64_t wanted);
  void store(std::uint16_t seq, std::span<const std::uint8_t> payload);
  Pop end_without_packet(std::uint32_t run, Pop::Kind kind);

  DelayEstimator delays_;
  std::array<Slot, kSlots> slots_{};
  Phase phase_ = Phase::Idle;
  Instant buffering_since_{};
  std::uint32_t lost_ = 0;  // while Playing: consecutive pops without a packet

  std::uint16_t next_seq_ = 0;
  std::uint64_t target_ = 3;
  std::uint64_t tick_ = 0;
  std::uint32_t over_count_ = 0;
  std::uint32_t avg_len16_ = 0;  // 16 × the running mean payload length; 0 before the first packet
};

}  // namespace dovrin::jitter
