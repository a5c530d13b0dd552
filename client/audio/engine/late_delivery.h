#pragma once
// Whether the microphone's latest delivery came late against its usual: the age of its newest sample
// when it came (what the device layer reports, see `InputCallback`) against the least such age of
// the last one to two windows. A sound server that was stopped hands over what it recorded meanwhile
// in a burst, hundreds of milliseconds old; sent now, those frames reach the far end that much behind
// their numbers, each one counts there as a late packet, and its buffer grows for seconds. So the
// owner lets them go silent (their numbers used up) and the far end conceals a short gap instead.
// A device, or a queue in front of the engine, that stays later becomes the usual within two windows:
// the owner does not go silent for good.
//
//   LateDelivery late;
//   if (late.observe(last_delivery, age_of_its_newest_sample, slack)) { /* what waits now is stale */ }
//
// Plain arithmetic, no allocation.

#include <chrono>
#include <optional>

#include "runtime/clock.h"

namespace dovrin::audio {

class LateDelivery {
 public:
  // The span over which the least age is the usual one (two of them at most).
  static constexpr rt::Duration kWindow = std::chrono::seconds(1);

  // The delivery that came at `at` with its newest sample `age` old: true when it came more than
  // `slack` later than the usual. The owner gives a frame and the device's largest delivery, the
  // lateness a busy machine's reader shows without any stall (and a frame late is what a far end
  // playing two frames deep counts as a spike). Called again for the same delivery, it answers as
  // before and learns nothing.
  bool observe(rt::Instant at, rt::Duration age, rt::Duration slack);

  // Forgets what was seen (new streams).
  void reset();

 private:
  std::optional<rt::Instant> seen_at_;  // the latest delivery observed
  bool late_ = false;
  std::optional<rt::Instant> window_since_;
  rt::Duration least_{};         // the least age in the current window
  rt::Duration least_before_{};  // and in the one before it
};

}  // namespace dovrin::audio
