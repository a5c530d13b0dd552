#pragma once
// The video worker's record of which sent camera frames carry a long-term-reference token that the
// receivers have not acknowledged yet. At most 64 are kept, oldest first.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace dovrin::video {

class LtrLink;

class LtrTokens {
 public:
  static constexpr std::size_t kMaxPending = 64;

  // A frame the camera sender accepted: a key frame starts afresh (and is remembered), a refresh frame
  // forgets what was pending, then a token is appended (the oldest goes when 64 are held).
  void record(std::uint16_t frame, std::uint32_t ts, bool key, bool ltr, std::optional<std::int64_t> token);

  // Receivers acknowledged `frame`: the tokens of every pending frame up to it (in 16-bit wrapping
  // order). Nothing when `frame` is not newer than the last acknowledged one.
  std::vector<std::int64_t> acked(std::uint16_t frame);

  // Forgets everything, empties the link's token list and publishes the empty state.
  void restart(LtrLink& link);

  std::optional<std::uint32_t> key_ts() const { return key_ts_; }
  bool confirmed() const { return confirmed_; }
  const std::deque<std::pair<std::uint16_t, std::int64_t>>& pending() const { return pending_; }

 private:
  std::deque<std::pair<std::uint16_t, std::int64_t>> pending_;
  std::optional<std::uint32_t> key_ts_;
  std::optional<std::uint16_t> last_acked_;
  bool confirmed_ = false;
};

}  // namespace dovrin::video
