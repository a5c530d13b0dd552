#include "client/jitter.h"

#include <algorithm>
#include <cstring>

namespace dovrin::jitter {
namespace {

constexpr std::int64_t kRestartBehind = -8;          // more steps behind than this restarts everything
constexpr std::int64_t kPathJumpUs = 2'000'000;      // a delay this far from the minimum clears the ring
constexpr std::uint64_t kMinDelaysForTarget = 25;
constexpr std::uint64_t kMinDepth = 2;
constexpr std::uint64_t kMaxDepth = 8;
constexpr std::uint64_t kSpikePairTicks = 50;
constexpr std::uint64_t kHoldTicks = 200;
constexpr std::uint32_t kShrinkAfter = 150;
constexpr std::uint32_t kForceShrinkAfter = 200;
constexpr std::uint32_t kIdleAfterLost = 5;

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }  // a ≥ 0, b > 0

}  // namespace

std::uint64_t JitterBuffer::wanted_depth() const {
  if (tick_ < hold_until_ && held_target_ > stat_target_) return held_target_;
  return stat_target_;
}

std::size_t JitterBuffer::buffered() const {
  return static_cast<std::size_t>(std::ranges::count_if(slots_, [](const Slot& s) { return s.length > 0; }));
}

int JitterBuffer::find(std::uint16_t seq) const {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slots_[i].length > 0 && slots_[i].seq == seq) return static_cast<int>(i);
  }
  return -1;
}

bool JitterBuffer::all_empty() const {
  return std::ranges::all_of(slots_, [](const Slot& s) { return s.length == 0; });
}

std::int64_t JitterBuffer::span_from(std::uint16_t from) const {
  std::int64_t span = 0;
  for (const auto& s : slots_) {
    if (s.length == 0) continue;
    span = std::max<std::int64_t>(span, std::max<std::int64_t>(seq_diff(s.seq, from), -1) + 1);
  }
  return span;
}

void JitterBuffer::recompute_target(std::int64_t minimum) {
  std::array<std::uint64_t, 8> h{};
  for (std::uint64_t i = 0; i < delay_count_; ++i) {
    const std::int64_t above = std::max<std::int64_t>(delays_[i] - minimum, 0);
    const auto b = std::min<std::int64_t>(ceil_div(above, kFrameUs), 7);
    h[static_cast<std::size_t>(b)] += 1;
  }
  const std::uint64_t need = (delay_count_ * 95 + 99) / 100;
  std::uint64_t sum = h[0] + h[1];
  if (sum >= need) {
    stat_target_ = kMinDepth;
    return;
  }
  for (std::size_t k = 2; k < 8; ++k) {
    sum += h[k];
    if (sum >= need) {
      stat_target_ = k + 1;
      return;
    }
  }
  stat_target_ = kMaxDepth;
}

void JitterBuffer::push(std::uint16_t seq, Instant arrival, std::span<const std::uint8_t> payload) {
  if (payload.empty() || payload.size() > kMaxPayload) return;
  if (phase_ != Phase::Idle && find(seq) >= 0) return;

  // Sequence bookkeeping.
  bool restarted = false;
  std::int64_t step = 0;
  if (!first_arrival_) {
    first_arrival_ = arrival;
    avg_len16_ = 16 * static_cast<std::uint32_t>(payload.size());
  } else if (seq == last_seq_) {
    return;
  } else {
    const std::int64_t d = seq_diff(seq, last_seq_);
    if (d < kRestartBehind) {
      offset_ = 0;
      delay_count_ = 0;
      ring_index_ = 0;
      stat_target_ = 3;
      first_arrival_ = arrival;
      restarted = true;
    } else {
      step = d;
    }
  }
  offset_ += step;
  last_seq_ = seq;
  avg_len16_ = avg_len16_ - avg_len16_ / 16 + static_cast<std::uint32_t>(payload.size());

  // How much later this packet arrived than if it had travelled like the first one.
  const auto since_first = arrival > *first_arrival_ ? arrival - *first_arrival_ : Instant::duration::zero();
  const std::int64_t delay =
      std::chrono::duration_cast<std::chrono::microseconds>(since_first).count() - kFrameUs * offset_;

  if (delay_count_ > 0) {
    const std::int64_t old_min = *std::min_element(delays_.begin(), delays_.begin() + delay_count_);
    if (delay - old_min > kPathJumpUs || old_min - delay > kPathJumpUs) {
      delay_count_ = 0;
      ring_index_ = 0;
      stat_target_ = 3;
    }
  }
  delays_[ring_index_] = delay;
  ring_index_ = (ring_index_ + 1) % kDelays;
  delay_count_ = std::min<std::uint64_t>(delay_count_ + 1, kDelays);
  const std::int64_t minimum = *std::min_element(delays_.begin(), delays_.begin() + delay_count_);
  if (delay_count_ >= kMinDelaysForTarget) recompute_target(minimum);

  // Late-packet spikes and the held target.
  const std::int64_t excess = restarted ? 0 : std::max<std::int64_t>(delay - minimum, 0);
  if (restarted) {
    phase_ = Phase::Idle;
    hold_until_ = tick_;
    spike_.reset();
  }
  const auto frames = static_cast<std::uint64_t>(std::clamp<std::int64_t>(ceil_div(excess, kFrameUs), 1, 7));
  if (frames >= target_) {
    std::uint64_t depth = frames + 1;
    if (spike_ && (tick_ > spike_->tick ? tick_ - spike_->tick : 0) <= kSpikePairTicks) {
      depth = std::max(depth, spike_->depth);
      held_target_ = tick_ < hold_until_ ? std::max(held_target_, depth) : depth;
      hold_until_ = tick_ + kHoldTicks;
    }
    spike_ = Spike{tick_, depth};
  }

  // Placement.
  const std::uint64_t wanted = wanted_depth();
  switch (phase_) {
    case Phase::Idle:
      for (auto& s : slots_) s.length = 0;
      next_seq_ = seq;
      target_ = wanted;
      phase_ = Phase::Buffering;
      buffering_since_ = arrival;
      break;
    case Phase::Buffering:
      if (seq_diff(seq, next_seq_) < 0) {
        const std::int64_t span = span_from(seq);
        if (span > static_cast<std::int64_t>(std::min(std::max(target_, wanted), kMaxDepth))) return;
        next_seq_ = seq;
      }
      break;
    case Phase::Playing:
      if (seq_diff(seq, next_seq_) < 0) return;
      break;
  }

  // Slide the window forward when the packet lies beyond it.
  const auto window = static_cast<std::int64_t>(std::min(std::max(target_, wanted), kMaxDepth));
  if (seq_diff(seq, next_seq_) >= window) {
    next_seq_ = static_cast<std::uint16_t>(seq + 1 - window);
    for (auto& s : slots_) {
      if (s.length > 0 && seq_diff(s.seq, next_seq_) < 0) s.length = 0;
    }
    if (phase_ == Phase::Buffering) {
      std::optional<std::uint16_t> earliest;
      for (const auto& s : slots_) {
        if (s.length > 0 && (!earliest || seq_diff(s.seq, next_seq_) < seq_diff(*earliest, next_seq_))) {
          earliest = s.seq;
        }
      }
      next_seq_ = earliest.value_or(seq);
    }
  }

  for (auto& s : slots_) {
    if (s.length == 0) {
      s.length = payload.size();
      std::memcpy(s.payload.data(), payload.data(), payload.size());
      s.seq = seq;
      return;
    }
  }
  // All slots full: the packet is dropped.
}

Pop JitterBuffer::end_without_packet(std::uint32_t run, Pop::Kind kind) {
  if (run >= kIdleAfterLost && all_empty()) {
    phase_ = Phase::Idle;
  } else {
    phase_ = Phase::Playing;
    lost_ = run;
  }
  return Pop{kind, {}};
}

Pop JitterBuffer::pop(Instant now) {
  tick_ += 1;
  std::uint32_t run = 0;
  switch (phase_) {
    case Phase::Idle:
      return Pop{Pop::Kind::Nothing, {}};
    case Phase::Buffering: {
      target_ = wanted_depth();
      const auto waited = now > buffering_since_ ? now - buffering_since_ : Instant::duration::zero();
      const auto needed = std::chrono::milliseconds(20) * static_cast<std::int64_t>(target_);
      if (span_from(next_seq_) < static_cast<std::int64_t>(target_) && waited < needed) {
        return Pop{Pop::Kind::Nothing, {}};
      }
      over_count_ = 0;
      run = 1;
      break;
    }
    case Phase::Playing:
      run = lost_ + 1;
      break;
  }

  const std::uint64_t wanted = wanted_depth();
  if (target_ < wanted) {  // grow by one frame at once
    target_ += 1;
    over_count_ = 0;
    return end_without_packet(run, Pop::Kind::Fill);
  }
  if (target_ > wanted) {  // shrink slowly
    over_count_ += 1;
    if (over_count_ >= kShrinkAfter) {
      const std::uint16_t p = next_seq_;
      const auto p_next = static_cast<std::uint16_t>(p + 1);
      const int at_p = find(p);
      const bool has_next = find(p_next) >= 0;
      if (at_p >= 0 && has_next) {
        const auto& slot = slots_[static_cast<std::size_t>(at_p)];
        if (over_count_ >= kForceShrinkAfter || slot.length * 32 <= avg_len16_) {
          slots_[static_cast<std::size_t>(at_p)].length = 0;
          next_seq_ = p_next;
          target_ -= 1;
          over_count_ = 0;
        }
      } else if (at_p < 0 && !has_next) {
        next_seq_ = p_next;
        target_ -= 1;
        over_count_ = 0;
      }
    }
  }
  if (target_ <= wanted) over_count_ = 0;

  const std::uint16_t due = next_seq_;
  next_seq_ = static_cast<std::uint16_t>(due + 1);
  const int at = find(due);
  if (at < 0) return end_without_packet(run, Pop::Kind::Lost);
  phase_ = Phase::Playing;
  lost_ = 0;
  Slot& slot = slots_[static_cast<std::size_t>(at)];
  const std::span<const std::uint8_t> payload(slot.payload.data(), slot.length);
  slot.length = 0;
  return Pop{Pop::Kind::Packet, payload};
}

std::optional<std::span<const std::uint8_t>> JitterBuffer::peek_next() const {
  if (phase_ == Phase::Idle) return std::nullopt;
  const int at = find(next_seq_);
  if (at < 0) return std::nullopt;
  const auto& slot = slots_[static_cast<std::size_t>(at)];
  return std::span<const std::uint8_t>(slot.payload.data(), slot.length);
}

}  // namespace dovrin::jitter
