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
  floor_ = 0.0;
  below_.reset();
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
  const std::uint64_t surplus = give_back_late(lag, at);
  const double band = static_cast<double>(frame_ + largest);
  follow_baseline(lag, at, band);
  return judge_shortfall(lag, at, band, surplus);
}

std::uint64_t MicClock::give_back_late(double& lag, rt::Instant at) {
  // Samples counted missing that came after all: a lag half a frame or more below the floor at once,
  // or one that stays below it for `kConfirm` (a server that hands them over a little at a time).
  std::uint64_t surplus = 0;
  const auto give_back = [&](double samples) {
    const auto n = std::min<std::uint64_t>(counted_, static_cast<std::uint64_t>(std::llround(samples)));
    counted_ -= n;
    lag += static_cast<double>(n);
    surplus += n;
  };
  if (counted_ != 0 && floor_ - lag >= static_cast<double>(frame_) / 2) give_back(floor_ - lag);
  if (counted_ != 0 && lag < floor_) {
    if (!below_) below_ = Below{at, lag};
    below_->greatest = std::max(below_->greatest, lag);
    // Less than a tenth of a frame is the deliveries' own jitter against a floor reached by one early
    // delivery.
    if (at - below_->since >= kConfirm) {
      if (floor_ - below_->greatest >= static_cast<double>(frame_) / 10) give_back(floor_ - below_->greatest);
      below_.reset();
    }
  } else {
    below_.reset();
  }
  return surplus;
}

void MicClock::follow_baseline(double lag, rt::Instant at, double band) {
  const double follow = std::max(0.0, seconds(at - base_at_)) * rate_ * kDrift;
  const double followed = std::min(lag, base_ + follow);
  // A lag a shortfall's size above the baseline is not drift: the baseline holds still meanwhile, so
  // that the shortfall is measured whole. While samples are counted missing the baseline does not fall
  // below its floor: a lag that falls below it is those samples coming after all.
  if (lag - followed < band) {
    if (counted_ == 0) {
      base_ = followed;
      floor_ = followed;
    } else {
      base_ = std::max(followed, floor_);
      // The floor follows the least lags up (a device that runs a little slow), never down.
      if (followed == lag && lag >= floor_) floor_ = lag;
    }
  }
  base_at_ = at;
}

MicClock::Seen MicClock::judge_shortfall(double lag, rt::Instant at, double band, std::uint64_t surplus) {
  const double shortfall = lag - base_;
  if (shortfall < band) {
    suspect_.reset();
    return {0, false, surplus};
  }
  if (!suspect_) {
    suspect_ = Suspect{at, shortfall, std::nullopt};
    return {0, true, surplus};
  }
  suspect_->least = std::min(suspect_->least, shortfall);
  // While the server hands over what it held, the lag can dip below where it then settles: the latter
  // half of the window is what stays.
  if (at - suspect_->since >= kConfirm / 2)
    suspect_->settled = std::min(suspect_->settled.value_or(shortfall), shortfall);
  if (at - suspect_->since < kConfirm) return {0, true, surplus};
  const double sure = suspect_->settled.value_or(suspect_->least);
  suspect_.reset();
  const auto samples = static_cast<std::uint64_t>(std::llround(sure));
  const std::uint64_t frames = samples / frame_;
  if (frames > kMostMissing) {
    base_ = lag;
    floor_ = lag;
    return {0, false, surplus};
  }
  counted_ += samples;
  missing_ += frames;
  return {frames, false, surplus, samples % frame_};
}

}  // namespace dovrin::audio
