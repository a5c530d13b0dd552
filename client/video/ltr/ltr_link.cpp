/*
 * Passes tokens and refresh requests between threads: publish() appends under the mutex and take()
 * swaps the whole list out, while the atomics are accessed outside that lock.
 */
#include "client/video/ltr/ltr_link.h"

#include "client/video/ltr/ltr_tokens.h"

namespace dovrin::video {

LtrLink::Taken LtrLink::take() {
  Taken out;
  {
    std::lock_guard lock(mutex_);
    out.tokens.swap(acked_);
  }
  const bool asked = refresh_.exchange(false);
  // Checked again here because a new key frame may have arrived since request_refresh() agreed.
  out.refresh = asked && can_refresh();
  return out;
}

void LtrLink::reset() {
  clear_acked();
  confirmed_.store(false);
  refresh_.store(false);
  sender_key_.store(0);
  encoder_key_.store(0);
}

void LtrLink::clear_acked() {
  std::lock_guard lock(mutex_);
  acked_.clear();
}

void LtrLink::publish(std::span<const std::int64_t> tokens, const LtrTokens& state) {
  if (!tokens.empty()) {
    std::lock_guard lock(mutex_);
    acked_.insert(acked_.end(), tokens.begin(), tokens.end());
  }
  // The added 1 keeps timestamp 0 (stored as 1) apart from "none".
  sender_key_.store(state.key_ts() ? std::uint64_t{*state.key_ts()} + 1 : 0);
  confirmed_.store(state.confirmed());
}

bool LtrLink::request_refresh() {
  if (!can_refresh()) return false;
  refresh_.store(true);
  return true;
}

}  // namespace dovrin::video
