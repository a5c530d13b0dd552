/*
 * Compares the open devices with the wanted ones and, from the times passed in, answers whether to
 * wait or rebuild. Each check first records target changes and new failures, then decides.
 */
#include "client/audio/devices/watch.h"

#include <chrono>

namespace dovrin::audio {

namespace {

using namespace std::chrono_literals;

bool identity_matches(const std::optional<std::string>& open, const std::optional<std::string>& target) {
  return !open || (target && *open == *target);
}

bool rate_matches(const std::optional<std::uint32_t>& a, const std::optional<std::uint32_t>& b) {
  return !a || !b || *a == *b;
}

}  // namespace

bool ids_match(const DeviceIds& open, const DeviceIds& target) {
  return identity_matches(open.input, target.input) && identity_matches(open.output, target.output) &&
         rate_matches(open.input_rate, target.input_rate) && rate_matches(open.output_rate, target.output_rate);
}

WatchDecision DeviceWatch::check(rt::Instant now, bool failing, const DeviceIds& open, const DeviceIds& target) {
  // The very first target is no change, so a mismatch without a failure then skips settling and
  // meets only the rate limit.
  if (last_target_ && *last_target_ != target) last_change_ = now;
  last_target_ = target;
  if (failing && !failing_) last_change_ = now;
  failing_ = failing;

  if (!failing && ids_match(open, target)) {
    pending_since_.reset();
    settling_ = false;
    return WatchDecision::Steady;
  }
  if (!pending_since_) pending_since_ = now;
  if (last_change_ && now - *last_change_ < 1500ms) {
    // If the need arose at 10 s and the target keeps changing, checks settle until 15 s and then
    // go on to the rate limit.
    settling_ = std::chrono::duration_cast<std::chrono::seconds>(now - *pending_since_) < 5s;
    if (settling_) return WatchDecision::Settling;
  } else {
    settling_ = false;
  }
  if (now - last_rebuild_ < 1s) return WatchDecision::RateLimited;
  last_rebuild_ = now;
  pending_since_.reset();
  return WatchDecision::Rebuild;
}

void DeviceWatch::reopened(const DeviceIds& ids) {
  last_target_ = ids;
  // A failure still reported at the next check counts as new and restarts the 1.5 s wait.
  failing_ = false;
}

}  // namespace dovrin::audio
