/*
 * Rebuilds frames from fragments that may arrive late, repeated, out of order or not at all.
 * push() files each accepted fragment in a slot keyed by extended frame number and marks what is
 * absent; poll() then acknowledges, delivers, asks for a starting point and asks for missing
 * fragments, in that order. While `waiting_` is false, deliver() follows `next_` frame by frame;
 * once a loss sets it, deliver() looks for a key or long-term frame to restart from. Time enters
 * only through the `now` arguments, so timeouts take effect when poll() is called.
 */
#include "client/video/reassemble/reassembler.h"

#include "proto/video.h"

namespace dovrin::video {

namespace pv = proto::video;
using namespace reassemble;

namespace reassemble {

bool Slot::key() const { return partial && (flags & pv::flag_key_frame); }
bool Slot::long_term() const { return partial && (flags & pv::flag_long_term); }

void mark_missing(Slot& slot, std::uint16_t count, rt::Instant now) {
  for (std::size_t i = 0; i < count && i < slot.pieces.size(); ++i) {
    // An existing mark is kept, so the wait before the first request runs from when the gap was
    // first noticed.
    if (slot.pieces[i].empty() && !slot.missing_since[i]) slot.missing_since[i] = now;
  }
}

}  // namespace reassemble

namespace {

// A fragment whose numbers and size fit the wire's rules: at most 3,555 fragments, every one but the
// last exactly one piece long.
bool well_formed(std::uint16_t frag, std::uint16_t frags, std::uint8_t flags, std::span<const std::uint8_t> data) {
  // The sum is computed as int, so fragment 65,535 gives 65,536 and cannot wrap round to match a
  // count of 0.
  const bool last = frag + 1 == frags;
  return frags <= kMaxFragments && frag < frags && flags <= pv::max_flags && !data.empty() &&
         data.size() <= kPieceSize && (last || data.size() == kPieceSize);
}

// The 16-bit frame number extended around the newest one seen; none for a frame already handed on or
// given up (below `next`) or one outside the 32-bit range.
std::optional<std::uint32_t> extend(std::uint16_t frame, std::optional<std::uint32_t> newest,
                                    std::optional<std::uint32_t> next) {
  // Starting high leaves room below the first frame: if frame 5 comes first it becomes 1,048,581,
  // and a delayed frame 65,535 then has difference -6 and becomes 1,048,575.
  std::int64_t extended = kFirstExtended + frame;
  if (newest) {
    const auto diff =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(frame - static_cast<std::uint16_t>(*newest)));
    extended = static_cast<std::int64_t>(*newest) + diff;
  }
  if (extended < 0 || extended > UINT32_MAX || (next && extended < *next)) return std::nullopt;
  return static_cast<std::uint32_t>(extended);
}

// Sets an empty slot up for the frame's first fragment, or checks that a later fragment agrees with
// the first one on the frame's count, flags and timestamp.
bool take_frame_header(Slot& slot, std::uint16_t frags, std::uint8_t wire_flags, std::uint32_t ts) {
  if (slot.partial) return slot.frags == frags && slot.flags == wire_flags && slot.ts == ts;
  // `first_seen` is left alone, so a gap slot that gains its first fragment keeps the deadline it
  // already had.
  slot.partial = true;
  slot.frags = frags;
  slot.flags = wire_flags;
  slot.ts = ts;
  slot.pieces.assign(frags, {});
  slot.missing_since.assign(frags, std::nullopt);
  slot.nack_counts.assign(frags, 0);
  slot.last_nacks.assign(frags, std::nullopt);
  return true;
}

}  // namespace

void Reassembler::push(std::uint16_t frame, std::uint16_t frag, std::uint16_t frags, std::uint8_t flags,
                       std::uint32_t ts, std::span<const std::uint8_t> data, rt::Instant now) {
  ++stats_.packets;
  if (!well_formed(frag, frags, flags, data)) {
    ++stats_.rejected;
    return;
  }
  const auto extended = extend(frame, newest_, next_);
  if (!extended) {
    ++stats_.late;
    return;
  }
  const std::uint32_t number = *extended;

  if (!newest_) {
    newest_ = number;
  } else if (number > *newest_ + static_cast<std::uint64_t>(kMaxJump)) {
    // A jump of more than 30 frames starts over instead of filling the range with gap slots: with
    // newest 100, frame 130 still makes gaps but 131 lands here. Clearing `synced_` means only a
    // key frame can restart the stream.
    stats_.discarded += slots_.size();
    slots_.clear();
    bytes_ = 0;
    next_.reset();
    waiting_ = true;
    synced_ = false;
    newest_ = number;
  } else if (number > *newest_) {
    // A newer frame has begun, so whatever the older ones still lack, their last fragments
    // included, now counts as missing.
    for (auto& [n, slot] : slots_) {
      if (slot.partial) mark_missing(slot, slot.frags, now);
    }
    // Nothing is stored above the newest number, so these are all new gap slots.
    for (std::uint32_t n = *newest_ + 1; n < number; ++n) slots_[n].first_seen = now;
    newest_ = number;
  }

  auto [it, created] = slots_.try_emplace(number);
  Slot& slot = it->second;
  if (created) slot.first_seen = now;
  // The resend bit is masked out so that a resent fragment still agrees with the originals of its
  // frame.
  if (!take_frame_header(slot, frags, flags & static_cast<std::uint8_t>(~pv::flag_resend), ts)) {
    ++stats_.rejected;
    return;
  }
  if (!slot.pieces[frag].empty()) {
    ++stats_.duplicates;
    return;
  }
  if (slot.nack_counts[frag] != 0) ++stats_.repaired;
  slot.pieces[frag].assign(data.begin(), data.end());
  ++slot.received;
  slot.bytes += data.size();
  bytes_ += data.size();
  // In the newest frame only the fragments before this one are overdue, since later ones may still
  // be on their way: fragment 3 marks 0 to 2. In an older frame every absent fragment is marked.
  mark_missing(slot, number < *newest_ ? frags : frag, now);

  while (bytes_ > kMaxBytes || slots_.size() > kMaxFrames) {
    // The number must be read before remove() erases the slot. Evicting the oldest frame breaks
    // the sequence, hence the wait for a new start.
    given_up_through(slots_.begin()->first);
    remove(slots_.begin());
    ++stats_.discarded;
    waiting_ = true;
  }
}

void Reassembler::remove(std::map<std::uint32_t, Slot>::iterator it) {
  bytes_ -= it->second.bytes;
  slots_.erase(it);
}

void Reassembler::given_up_through(std::uint32_t number) {
  // `next_` only moves forward here: with `next_` at 50, giving up frame 40 changes nothing.
  if (!next_ || *next_ <= number) next_ = number + 1;
}

void Reassembler::drop_before(std::uint32_t extended) {
  while (!slots_.empty() && slots_.begin()->first < extended) {
    remove(slots_.begin());
    ++stats_.discarded;
  }
}

void Reassembler::refuse_frame() {
  // The frame was handed on and counts as delivered; counting it as discarded too would count it twice.
  waiting_ = true;
  // Without this, ltr_allowed() could still accept a long-term frame as the restart.
  synced_ = false;
}

bool Reassembler::ltr_allowed(rt::Instant now) const {
  // `last_ack_` is cleared at each restart on a key frame, so this also demands an acknowledgement
  // sent since then.
  return synced_ && last_ack_ && last_delivered_ && now - last_delivered_->at < kLtrWindow;
}

bool Reassembler::head_expired(const Slot& slot, rt::Instant now, rt::Duration interval) const {
  if (now - slot.first_seen >= kGiveUp) return true;
  // A head can expire before 500 ms once both requests have gone unanswered for an interval. With
  // a 150 ms interval, a gap is asked for at 25 and 175 ms and expires at 325 ms at the earliest.
  if (!slot.partial) return slot.nack_count >= kMaxNacks && slot.last_nack && now - *slot.last_nack >= interval;
  for (std::size_t i = 0; i < slot.pieces.size(); ++i) {
    if (slot.pieces[i].empty() && slot.nack_counts[i] >= kMaxNacks && slot.last_nacks[i] &&
        now - *slot.last_nacks[i] >= interval) {
      return true;
    }
  }
  return false;
}

void Reassembler::hand_on(std::uint32_t number, Slot slot, rt::Instant now, Polled& out) {
  std::vector<std::uint8_t> body;
  body.reserve(slot.bytes);
  for (const auto& piece : slot.pieces) body.insert(body.end(), piece.begin(), piece.end());
  Frame frame;
  frame.ts = slot.ts;
  frame.frame = static_cast<std::uint16_t>(number);
  frame.key = slot.flags & pv::flag_key_frame;
  if (slot.flags & pv::flag_param_sets) {
    // The body opens with a two-byte length, high byte first. Bytes 0 and 3 mean 3 bytes of
    // parameter sets, so the body needs at least 2 + 3 + 1 = 6 bytes, the last being frame data.
    const std::size_t len = body.size() >= 2 ? static_cast<std::size_t>(body[0] << 8 | body[1]) : 0;
    if (body.size() < 2 || body.size() < 2 + len + 1) {
      ++stats_.rejected;
      ++stats_.discarded;
      waiting_ = true;
      return;
    }
    frame.parameter_sets.emplace(body.begin() + 2, body.begin() + 2 + static_cast<std::ptrdiff_t>(len));
    frame.data.assign(body.begin() + 2 + static_cast<std::ptrdiff_t>(len), body.end());
  } else {
    frame.data = std::move(body);
  }
  ++stats_.delivered;
  last_delivered_ = Mark{frame.frame, now};
  out.frames.push_back(std::move(frame));
}

void Reassembler::discard_unusable(rt::Instant now) {
  bool lowest = true;  // every slot below this one went too
  for (auto it = slots_.begin(); it != slots_.end();) {
    const Slot& s = it->second;
    const bool unusable = !s.partial || !(s.flags & (pv::flag_key_frame | pv::flag_long_term));
    if (unusable && now - s.first_seen >= kGiveUp) {
      // `next_` may pass this frame only if nothing below it survives. If key frame 10 is still
      // incomplete and gap 11 expires, moving `next_` to 12 would turn away the fragments 10 still
      // needs.
      if (lowest) given_up_through(it->first);
      bytes_ -= s.bytes;
      it = slots_.erase(it);
      ++stats_.discarded;
    } else {
      lowest = false;
      ++it;
    }
  }
}

void Reassembler::deliver(rt::Instant now, rt::Duration interval, Polled& out) {
  while (true) {
    if (next_ && !waiting_) {
      const auto head = slots_.find(*next_);
      if (head == slots_.end()) return;
      if (head->second.complete()) {
        const std::uint32_t number = head->first;
        // Moving the slot leaves its plain `bytes` count intact, so remove() still subtracts the
        // right amount from `bytes_`.
        Slot slot = std::move(head->second);
        remove(head);
        next_ = number + 1;
        hand_on(number, std::move(slot), now, out);
        continue;
      }
      // A complete key frame further on needs nothing before it, so the stream skips to it at once
      // instead of waiting for the head to expire.
      std::optional<std::uint32_t> later_key;
      for (auto it = std::next(head); it != slots_.end(); ++it) {
        if (it->second.complete() && it->second.key()) {
          later_key = it->first;
          break;
        }
      }
      if (later_key) {
        drop_before(*later_key);
        next_ = *later_key;
        continue;
      }
      if (!head_expired(head->second, now, interval)) return;
      const std::uint32_t number = head->first;
      remove(head);
      ++stats_.discarded;
      next_ = number + 1;
      // Later slots stay stored, as one of them may serve as the starting point on the next pass
      // of the loop.
      waiting_ = true;
      continue;
    }

    discard_unusable(now);
    const bool ltr_ok = ltr_allowed(now);
    auto start = slots_.end();
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
      if (it->second.complete() && (it->second.key() || (ltr_ok && it->second.long_term()))) {
        start = it;
        break;
      }
    }
    if (start == slots_.end()) return;
    const std::uint32_t number = start->first;
    const bool key = start->second.key();
    drop_before(number);
    // Everything below the start is gone, so the next pass finds it as the head and hands it on.
    next_ = number;
    waiting_ = false;
    if (key) {
      synced_ = true;
      last_ack_.reset();
    } else {
      ++stats_.ltr_recoveries;
    }
  }
}

void Reassembler::nack(rt::Instant now, rt::Duration interval, Polled& out) {
  for (auto& [number, slot] : slots_) {
    const auto frame = static_cast<std::uint16_t>(number);
    if (!slot.partial) {
      if (waiting_) continue;
      const bool first = slot.nack_count == 0 && now - slot.first_seen >= kFirstNack;
      const bool second = slot.nack_count == 1 && slot.last_nack && now - *slot.last_nack >= interval;
      if (first || second) {
        ++slot.nack_count;
        slot.last_nack = now;
        ++stats_.nacked;
        // The fragment count of a gap frame is unknown, so only fragment 0 is requested; when it
        // arrives, push() learns the count and marks the rest missing.
        out.nacks.push_back(Nack{frame, {0}});
      }
      continue;
    }
    // While waiting, only frames that could become the starting point are worth repairing.
    if (waiting_ && !(slot.flags & (pv::flag_key_frame | pv::flag_long_term))) continue;
    std::vector<std::uint16_t> asked;
    for (std::size_t i = 0; i < slot.pieces.size(); ++i) {
      if (!slot.pieces[i].empty() || !slot.missing_since[i]) continue;
      const bool first = slot.nack_counts[i] == 0 && now - *slot.missing_since[i] >= kFirstNack;
      const bool second = slot.nack_counts[i] == 1 && slot.last_nacks[i] && now - *slot.last_nacks[i] >= interval;
      if (!first && !second) continue;
      ++slot.nack_counts[i];
      slot.last_nacks[i] = now;
      ++stats_.nacked;
      asked.push_back(static_cast<std::uint16_t>(i));
    }
    // 130 missing fragments go out as lists of 64, 64 and 2.
    for (std::size_t from = 0; from < asked.size(); from += kMaxNackList) {
      const auto to = std::min(asked.size(), from + kMaxNackList);
      out.nacks.push_back(Nack{frame, std::vector<std::uint16_t>(asked.begin() + static_cast<std::ptrdiff_t>(from),
                                                                 asked.begin() + static_cast<std::ptrdiff_t>(to))});
    }
  }
}

Polled Reassembler::poll(rt::Instant now, rt::Duration interval) {
  Polled out;
  // Acknowledging before deliver() means the frame named came from an earlier poll, so the caller
  // has had the chance to call refuse_frame(), which suppresses this.
  if (synced_ && last_delivered_ &&
      (!last_ack_ || (last_delivered_->frame != last_ack_->frame && now - last_ack_->at >= kAckEvery))) {
    last_ack_ = Mark{last_delivered_->frame, now};
    out.ack = last_delivered_->frame;
  }
  deliver(now, interval, out);
  // Comes after deliver(), so a starting point found in this same poll makes the request
  // unnecessary.
  if (waiting_ && now - last_request_ >= kRequestEvery) {
    last_request_ = now;
    ++stats_.requests;
    if (ltr_allowed(now)) {
      out.ltr_refresh = true;
      ++stats_.ltr_requests;
    } else {
      out.keyframe = true;
    }
  }
  nack(now, interval, out);
  return out;
}

}  // namespace dovrin::video
