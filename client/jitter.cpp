/*
 * Holds packets in unsorted slots and plays them in sequence order from `next_seq_`. A push feeds
 * the delay estimator first, then goes through `admit`, `slide_to` and `store` in that order,
 * since sliding can free the slot that storing needs. A pop advances the tick, waits out
 * Buffering, moves `target_` toward the wanted depth and then takes the packet due. The phase
 * links both sides: a push leaves Idle, a pop starts Playing, and a run of misses with empty slots
 * leads back to Idle.
 */
#include "client/jitter.h"

#include <algorithm>
#include <cstring>

namespace dovrin::jitter {
namespace {

constexpr std::uint32_t kShrinkAfter = 150;
constexpr std::uint32_t kForceShrinkAfter = 200;
constexpr std::uint32_t kIdleAfterLost = 5;

}  // namespace

std::size_t JitterBuffer::buffered() const {
  return static_cast<std::size_t>(std::ranges::count_if(slots_, [](const Slot& s) { return s.length > 0; }));
}

// An emptied slot keeps its old `seq`, so the length test must go with the comparison.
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
    // Gaps count too: from 10, a lone packet 12 gives a span of 3.
    span = std::max<std::int64_t>(span, std::max<std::int64_t>(seq_diff(s.seq, from), -1) + 1);
  }
  return span;
}

void JitterBuffer::push(std::uint16_t seq, Instant arrival, std::span<const std::uint8_t> payload) {
  if (payload.empty() || payload.size() > kMaxPayload) return;
  if (phase_ != Phase::Idle && find(seq) >= 0) return;
  // Observed before `admit`, so a packet too late to play can still raise the wanted depth.
  const auto seen = delays_.observe(seq, arrival, tick_, target_);
  if (seen == DelayEstimator::Arrival::Repeat) return;
  if (seen == DelayEstimator::Arrival::Restarted) phase_ = Phase::Idle;
  note_payload_length(payload.size());
  const std::uint64_t wanted = wanted_depth();
  if (!admit(seq, arrival, wanted)) return;
  slide_to(seq, wanted);
  store(seq, payload);
}

void JitterBuffer::note_payload_length(std::size_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  if (avg_len16_ == 0) avg_len16_ = 16 * n;
  // Each new length weighs one sixteenth in the mean; steady payloads of 80 bytes hold this at
  // 1280.
  avg_len16_ = avg_len16_ - avg_len16_ / 16 + n;
}

bool JitterBuffer::admit(std::uint16_t seq, Instant arrival, std::uint64_t wanted) {
  switch (phase_) {
    case Phase::Idle:
      // After a restart the slots may still hold the old stream, which must not mix with the new
      // numbering.
      for (auto& s : slots_) s.length = 0;
      next_seq_ = seq;
      target_ = wanted;
      phase_ = Phase::Buffering;
      buffering_since_ = arrival;
      return true;
    case Phase::Buffering:
      if (seq_diff(seq, next_seq_) < 0) {
        const std::int64_t span = span_from(seq);
        // An earlier packet may move the start back only if the window still reaches the latest
        // one held: with 12 held and a window of 3, 10 is let in and 9 is not.
        if (span > static_cast<std::int64_t>(std::min(std::max(target_, wanted), kMaxDepth))) return false;
        next_seq_ = seq;
      }
      return true;
    case Phase::Playing: return seq_diff(seq, next_seq_) >= 0;
  }
  return false;
}

void JitterBuffer::slide_to(std::uint16_t seq, std::uint64_t wanted) {
  // The larger depth counts, so packets needed for growth are kept while `target_` still lags
  // behind.
  const auto window = static_cast<std::int64_t>(std::min(std::max(target_, wanted), kMaxDepth));
  if (seq_diff(seq, next_seq_) < window) return;
  // With a window of 3 and 10 due, packet 13 moves the start to 11 and packet 10 is given up.
  next_seq_ = static_cast<std::uint16_t>(seq + 1 - window);
  for (auto& s : slots_) {
    if (s.length > 0 && seq_diff(s.seq, next_seq_) < 0) s.length = 0;
  }
  if (phase_ != Phase::Buffering) return;
  // While buffering, play-out starts at the earliest packet still held.
  std::optional<std::uint16_t> earliest;
  for (const auto& s : slots_) {
    if (s.length > 0 && (!earliest || seq_diff(s.seq, next_seq_) < seq_diff(*earliest, next_seq_))) {
      earliest = s.seq;
    }
  }
  // `seq` is not stored yet, so it becomes the start when no other packet is left.
  next_seq_ = earliest.value_or(seq);
}

void JitterBuffer::store(std::uint16_t seq, std::span<const std::uint8_t> payload) {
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
  // Fill frames count toward the run as well as lost ones, and a single held packet prevents Idle.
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
    case Phase::Idle: return Pop{Pop::Kind::Nothing, {}};
    case Phase::Buffering: {
      target_ = wanted_depth();
      const auto waited = now > buffering_since_ ? now - buffering_since_ : Instant::duration::zero();
      const auto needed = std::chrono::milliseconds(20) * static_cast<std::int64_t>(target_);
      // Play-out starts once the held packets span the target or the time is up, which for a
      // target of 3 is 60 ms after buffering began.
      if (span_from(next_seq_) < static_cast<std::int64_t>(target_) && waited < needed) {
        return Pop{Pop::Kind::Nothing, {}};
      }
      over_count_ = 0;
      run = 1;
      break;
    }
    case Phase::Playing: run = lost_ + 1; break;
  }

  const std::uint64_t wanted = wanted_depth();
  if (target_ < wanted) {  // grow by one frame at once
    // Fill leaves `next_seq_` alone, so each such pop delays play-out by one frame; growing from 3
    // to 5 takes two pops.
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
        // From the 150th pop above the wanted depth, the due packet is dropped only if it is at
        // most half the mean length (40 bytes against a mean of 80: 40 * 32 = 1280); from the
        // 200th, its length no longer matters. Its successor must be held because this same pop
        // plays it.
        if (over_count_ >= kForceShrinkAfter || slot.length * 32 <= avg_len16_) {
          slots_[static_cast<std::size_t>(at_p)].length = 0;
          next_seq_ = p_next;
          target_ -= 1;
          over_count_ = 0;
        }
      } else if (at_p < 0 && !has_next) {
        // Neither number is held, so the skip costs no packet; this pop then reports the second
        // one as lost.
        next_seq_ = p_next;
        target_ -= 1;
        over_count_ = 0;
      }
    }
  }
  // Only an unbroken run of pops above the wanted depth counts toward shrinking.
  if (target_ <= wanted) over_count_ = 0;

  const std::uint16_t due = next_seq_;
  next_seq_ = static_cast<std::uint16_t>(due + 1);
  const int at = find(due);
  if (at < 0) return end_without_packet(run, Pop::Kind::Lost);
  phase_ = Phase::Playing;
  lost_ = 0;
  Slot& slot = slots_[static_cast<std::size_t>(at)];
  // The span must take the length before it is cleared below.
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
