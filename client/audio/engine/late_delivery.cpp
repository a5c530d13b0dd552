/*
 * Judges a delivery by its age above the least age of two windows, itself counted first, so the
 * first after a reset measures zero.
 */
#include "client/audio/engine/late_delivery.h"

#include <algorithm>

namespace dovrin::audio {

bool LateDelivery::observe(rt::Instant at, rt::Duration age, rt::Duration slack) {
  if (seen_at_ == at) return late_;
  seen_at_ = at;
  age = std::max(age, rt::Duration::zero());
  if (!window_since_ || at - *window_since_ >= kWindow) {
    least_before_ = window_since_ ? least_ : age;
    least_ = age;
    window_since_ = at;
  } else {
    least_ = std::min(least_, age);
  }
  // With leasts of 10 and 12 ms, an age of 45 gives 35.
  late_ = age - std::min(least_, least_before_) > slack;
  return late_;
}

void LateDelivery::reset() {
  seen_at_.reset();
  late_ = false;
  window_since_.reset();
  least_ = {};
  least_before_ = {};
}

}  // namespace dovrin::audio
