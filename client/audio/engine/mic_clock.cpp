#include "client/audio/engine/mic_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dovrin::audio {

namespace {

double seconds(rt::Duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

MicClock::MicClock(std::uint32_t rate) { reset(rate); }

void MicClock::reset(std::uint32_t rate) {
  rate_ = rate == 0 ? 48000 : rate;
  frame_ = (static_cast<std::uint64_t>(rate_) + 49) / 50;
  started_ = false;
  seen_ = 0;
  counted_ = 0;
  base_ = 0.0;
  suspect_.reset();
  missing_ = 0;
}

MicClock::Seen MicClock::observe(std::uint64_t delivered, rt::Instant at, std::size_t largest) {
  if (!started_) {
    started_ = true;
    first_at_ = at;
    first_delivered_ = delivered;
    seen_ = delivered;
    base_at_ = at;
    return {};
  }
  if (delivered == seen_) return {0, suspect_.has_value()};
  seen_ = delivered;
  double lag = seconds(at - first_at_) * rate_ - static_cast<double>(delivered - first_delivered_ + counted_);
  // Samples counted missing that came after all: a lag half a frame or more below the baseline.
  std::uint64_t surplus = 0;
  if (counted_ != 0 && base_ - lag >= static_cast<double>(frame_) / 2) {
    surplus = std::min<std::uint64_t>(counted_, static_cast<std::uint64_t>(std::llround(base_ - lag)));
    counted_ -= surplus;
    lag += static_cast<double>(surplus);
  }
  const double band = static_cast<double>(frame_ + largest);
  const double follow = std::max(0.0, seconds(at - base_at_)) * rate_ * kDrift;
  const double followed = std::min(lag, base_ + follow);
  // A lag a shortfall's size above the baseline is not drift: the baseline holds still meanwhile, so
  // that the shortfall is measured whole.
  if (lag - followed < band) base_ = followed;
  base_at_ = at;
  const double shortfall = lag - base_;
  if (shortfall < band) {
    suspect_.reset();
    return {0, false, surplus};
  }
  if (!suspect_) {
    suspect_ = Suspect{at, shortfall};
    return {0, true, surplus};
  }
  suspect_->least = std::min(suspect_->least, shortfall);
  if (at - suspect_->since < kConfirm) return {0, true, surplus};
  const double sure = suspect_->least;
  suspect_.reset();
  const auto samples = static_cast<std::uint64_t>(std::llround(sure));
  const std::uint64_t frames = samples / frame_;
  if (frames > kMostMissing) {
    base_ = lag;
    return {0, false, surplus};
  }
  counted_ += samples;
  missing_ += frames;
  return {frames, false, surplus, samples % frame_};
}

}  // namespace dovrin::audio
