#pragma once
// The delay statistics behind a jitter buffer's depth. Each arrival's delay is how much later it came
// than if it had travelled like the first packet of the stream; the last 200 delays give a statistical
// depth of 2 to 8 frames (the 95th percentile above the smallest delay, once 25 delays are known), and
// two late spikes within 50 frames hold a deeper depth for 200 frames after the second.
//
//   DelayEstimator delays;
//   if (delays.observe(seq, arrival, tick, depth) == DelayEstimator::Arrival::Restarted) { /* start over */ }
//   const auto depth_now = delays.wanted_depth(tick);
//
// `tick` counts the listener's 20 ms frames and is supplied by the caller, so the estimator holds no
// clock of its own. Single-threaded; no allocation.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace dovrin::jitter {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kDelays = 200;
inline constexpr std::int64_t kFrameUs = 20'000;
inline constexpr std::uint64_t kMinDepth = 2;  // frames
inline constexpr std::uint64_t kMaxDepth = 8;

// The signed 16-bit distance from `b` to `a` (a − b), so 0 follows 65535 at distance 1.
constexpr std::int16_t seq_diff(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

class DelayEstimator {
 public:
  // What one arrival did to the statistics.
  enum class Arrival : std::uint8_t {
    Repeat,     // the same sequence number as the arrival before: nothing recorded
    Counted,    // its delay was recorded
    Restarted,  // more than eight numbers behind the arrival before: a new stream begins with it
  };

  // Records packet `seq` arriving at `arrival` during frame `tick`. `depth` is the play-out depth at
  // that moment: a packet late by at least that many frames is a spike. A path jump (a delay more than
  // 2 s from the smallest one) clears the history; a restart clears the history and ends the hold.
  Arrival observe(std::uint16_t seq, Instant arrival, std::uint64_t tick, std::uint64_t depth);

  // The depth asked for during frame `tick`: the held depth while its hold lasts and it is deeper than
  // the statistical one, else the statistical one.
  std::uint64_t wanted_depth(std::uint64_t tick) const;

  // 3 until 25 delays are known, then 2..8 from the history.
  std::uint64_t statistical_target() const { return stat_target_; }
  // The depth the last spike pair asked for (2 before any); valid while the hold lasts.
  std::uint64_t held_target() const { return held_target_; }

 private:
  // The delay of `seq` in µs, or none for a repeat; `restarted` is set when a new stream begins.
  std::optional<std::int64_t> delay_of(std::uint16_t seq, Instant arrival, bool& restarted);
  // Adds `delay` to the history and returns the smallest delay in it.
  std::int64_t record(std::int64_t delay);
  void clear_history();
  void recompute_target(std::int64_t minimum);
  void note_spike(std::int64_t excess, std::uint64_t tick, std::uint64_t depth);

  std::optional<Instant> first_arrival_;
  std::int64_t offset_ = 0;  // sequence steps since the first arrival
  std::uint16_t last_seq_ = 0;

  std::array<std::int64_t, kDelays> delays_{};
  std::uint64_t delay_count_ = 0;
  std::uint64_t ring_index_ = 0;
  std::uint64_t stat_target_ = 3;

  struct Spike {
    std::uint64_t tick;
    std::uint64_t depth;
  };
  std::optional<Spike> spike_;
  std::uint64_t held_target_ = 2;
  std::uint64_t hold_until_ = 0;
};

}  // namespace dovrin::jitter
