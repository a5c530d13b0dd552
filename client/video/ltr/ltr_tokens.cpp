/*
 * Matches acknowledged frame numbers to the tokens of sent frames: record() queues them in sending
 * order, and acked() pops them from the front.
 */
#include "client/video/ltr/ltr_tokens.h"

#include "client/video/ltr/ltr_link.h"

namespace dovrin::video {

namespace {

// a − b on the 16-bit wrapping scale.
std::int16_t frame_diff(std::uint16_t a, std::uint16_t b) {
  // Frame 2 minus frame 65,534 gives 4, so 2 counts as newer across the wrap.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

}  // namespace

void LtrTokens::record(std::uint16_t frame, std::uint32_t ts, bool key, bool ltr, std::optional<std::int64_t> token) {
  if (key) {
    pending_.clear();
    key_ts_ = ts;
    confirmed_ = false;
  } else if (ltr) {
    pending_.clear();
  }
  if (token) {
    if (pending_.size() >= kMaxPending) pending_.pop_front();
    pending_.emplace_back(frame, *token);
  }
}

std::vector<std::int64_t> LtrTokens::acked(std::uint16_t frame) {
  if (last_acked_ && frame_diff(frame, *last_acked_) <= 0) return {};
  last_acked_ = frame;
  std::vector<std::int64_t> tokens;
  while (!pending_.empty() && frame_diff(pending_.front().first, frame) <= 0) {
    tokens.push_back(pending_.front().second);
    pending_.pop_front();
  }
  // An acknowledgement that releases no token leaves the stream unconfirmed.
  if (!tokens.empty()) confirmed_ = true;
  return tokens;
}

void LtrTokens::restart(LtrLink& link) {
  pending_.clear();
  key_ts_.reset();
  last_acked_.reset();
  confirmed_ = false;
  // Needed as well as publish(), which only appends and so cannot remove tokens already in the
  // link.
  link.clear_acked();
  link.publish({}, *this);
}

}  // namespace dovrin::video
