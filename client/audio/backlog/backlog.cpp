#include "client/audio/backlog/backlog.h"

#include <algorithm>

namespace dovrin::audio {

std::size_t Backlog::observe(std::size_t level, bool quiet, std::size_t most) {
  if (due_ > 0) {
    // While a drop waits, windows count only towards the patience.
    if (++seen_ >= window_) {
      seen_ = 0;
      ++waited_;
    }
    if (!quiet && waited_ < patience_) return 0;
    const std::size_t drop = std::min({due_, level > keep_ ? level - keep_ : 0, most});
    due_ = drop < most ? 0 : due_ - drop;
    seen_ = 0;
    // A cut that has begun goes on at the next observation, quiet or not.
    waited_ = due_ > 0 ? patience_ : 0;
    dropped_ += drop;
    return drop;
  }
  least_ = seen_ == 0 ? level : std::min(least_, level);
  if (++seen_ < window_) return 0;
  seen_ = 0;
  if (least_ > keep_) due_ = least_ - keep_;
  return 0;
}

void Backlog::reset() {
  seen_ = 0;
  least_ = 0;
  due_ = 0;
  waited_ = 0;
}

}  // namespace dovrin::audio
