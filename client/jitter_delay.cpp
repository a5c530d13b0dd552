/*
 * Turns arrival times into a wanted play-out depth. `observe` computes a delay, records it in a
 * ring that yields the statistical depth, and then checks its excess over the smallest delay for a
 * spike. `wanted_depth` only reads the two results, the statistical depth and the held one. Both
 * calls must use the same tick count, as the hold is stored as an end tick.
 */
#include "client/jitter_delay.h"

#include <algorithm>

namespace dovrin::jitter {
namespace {

constexpr std::int64_t kRestartBehind = -8;      // more steps behind than this restarts everything
constexpr std::int64_t kPathJumpUs = 2'000'000;  // a delay this far from the minimum clears the history
constexpr std::uint64_t kMinDelaysForTarget = 25;
constexpr std::uint64_t kSpikePairTicks = 50;
constexpr std::uint64_t kHoldTicks = 200;

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }  // a ≥ 0, b > 0

}  // namespace

DelayEstimator::Arrival DelayEstimator::observe(std::uint16_t seq, Instant arrival, std::uint64_t tick,
                                                std::uint64_t depth) {
  bool restarted = false;
  const auto delay = delay_of(seq, arrival, restarted);
  if (!delay) return Arrival::Repeat;
  const std::int64_t minimum = record(*delay);
  if (restarted) {
    // Ends a running hold at once; dropping the old spike keeps it from pairing with one of the
    // new stream.
    hold_until_ = tick;
    spike_.reset();
  }
  note_spike(restarted ? 0 : std::max<std::int64_t>(*delay - minimum, 0), tick, depth);
  return restarted ? Arrival::Restarted : Arrival::Counted;
}

std::uint64_t DelayEstimator::wanted_depth(std::uint64_t tick) const {
  if (tick < hold_until_ && held_target_ > stat_target_) return held_target_;
  return stat_target_;
}

std::optional<std::int64_t> DelayEstimator::delay_of(std::uint16_t seq, Instant arrival, bool& restarted) {
  if (!first_arrival_) {
    first_arrival_ = arrival;
  } else if (seq == last_seq_) {
    return std::nullopt;
  } else if (const std::int64_t step = seq_diff(seq, last_seq_); step < kRestartBehind) {
    // The new packet becomes the reference, so its own delay is 0.
    offset_ = 0;
    clear_history();
    first_arrival_ = arrival;
    restarted = true;
  } else {
    offset_ += step;
  }
  last_seq_ = seq;
  const auto since_first = arrival > *first_arrival_ ? arrival - *first_arrival_ : Instant::duration::zero();
  // Five steps on and 130 ms after the first arrival, the delay is 130000 - 100000 = 30000 µs; a
  // packet faster than the first gets a negative one.
  return std::chrono::duration_cast<std::chrono::microseconds>(since_first).count() - kFrameUs * offset_;
}

std::int64_t DelayEstimator::record(std::int64_t delay) {
  if (delay_count_ > 0) {
    const std::int64_t old_min = *std::min_element(delays_.begin(), delays_.begin() + delay_count_);
    // Clearing comes before the store, so the new delay is the first entry of the fresh history.
    if (delay - old_min > kPathJumpUs || old_min - delay > kPathJumpUs) clear_history();
  }
  delays_[ring_index_] = delay;
  ring_index_ = (ring_index_ + 1) % kDelays;
  delay_count_ = std::min<std::uint64_t>(delay_count_ + 1, kDelays);
  // Searched again because the write may have replaced the old minimum.
  const std::int64_t minimum = *std::min_element(delays_.begin(), delays_.begin() + delay_count_);
  if (delay_count_ >= kMinDelaysForTarget) recompute_target(minimum);
  return minimum;
}

void DelayEstimator::clear_history() {
  delay_count_ = 0;
  ring_index_ = 0;
  stat_target_ = 3;
}

void DelayEstimator::recompute_target(std::int64_t minimum) {
  std::array<std::uint64_t, 8> h{};
  for (std::uint64_t i = 0; i < delay_count_; ++i) {
    const std::int64_t above = std::max<std::int64_t>(delays_[i] - minimum, 0);
    // Part frames round up: 20000 µs above the minimum falls in bucket 1, 20001 in bucket 2.
    const auto b = std::min<std::int64_t>(ceil_div(above, kFrameUs), 7);
    h[static_cast<std::size_t>(b)] += 1;
  }
  // 95 percent, rounded up: 24 of 25 delays, 190 of 200.
  const std::uint64_t need = (delay_count_ * 95 + 99) / 100;
  std::uint64_t sum = h[0] + h[1];
  if (sum >= need) {
    stat_target_ = kMinDepth;
    return;
  }
  for (std::size_t k = 2; k < 8; ++k) {
    sum += h[k];
    if (sum >= need) {
      // A packet three frames late needs a depth of 4.
      stat_target_ = k + 1;
      return;
    }
  }
  stat_target_ = kMaxDepth;
}

void DelayEstimator::note_spike(std::int64_t excess, std::uint64_t tick, std::uint64_t depth) {
  const auto frames = static_cast<std::uint64_t>(std::clamp<std::int64_t>(ceil_div(excess, kFrameUs), 1, 7));
  // An excess of 70000 µs is 4 frames: a spike at depth 3 or 4, but not at 5.
  if (frames < depth) return;
  std::uint64_t spike_depth = frames + 1;
  if (spike_ && (tick > spike_->tick ? tick - spike_->tick : 0) <= kSpikePairTicks) {
    spike_depth = std::max(spike_depth, spike_->depth);
    // A running hold can only deepen; an expired one is replaced.
    held_target_ = tick < hold_until_ ? std::max(held_target_, spike_depth) : spike_depth;
    hold_until_ = tick + kHoldTicks;
  }
  // Stored even without a partner, so that the next spike can pair with it; after a pair it
  // carries the deeper depth on.
  spike_ = Spike{tick, spike_depth};
}

}  // namespace dovrin::jitter
