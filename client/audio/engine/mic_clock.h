#pragma once
// The microphone's clock: how many samples a device should have delivered by the time the newest
// sample it delivered was taken, against how many it did. Frame numbers stand for capture time at the far end (one number
// per 20 ms), so samples a device never delivers (a sound server that was stopped and hands over only
// part of what it held) must use up their numbers as well, or every later frame carries a number too
// small and arrives looking late.
//
//   MicClock clock(48000);
//   const auto seen = clock.observe(stats.input_frames, last_delivery, largest_delivery);
//   // push `seen.missing` silent frames before the next captured one and `seen.part` zero samples in
//   // front of it; while `seen.suspect`, what waits in the ring goes silent (it may be the first of a
//   // shortfall not yet confirmed); leave out the oldest `seen.surplus` samples waiting
//
// The lag of a delivery is its time on the clock (when its newest sample was taken, where the device
// layer tells; else when it came) less the time its samples cover: samples a stall held back keep
// their times and do not raise it. Its least value
// seen is the baseline; the baseline follows a lag that rises slowly (a device whose clock runs a
// little slow, up to `kDrift`, but not while the lag lies a shortfall's size above it) and a lag that
// falls at once (a device ahead of the baseline, or one whose first deliveries came late). A lag more than a frame and a delivery above the baseline on every
// delivery for `kConfirm` is a shortfall: the least such lag is reported once as missing, in whole
// frames and the samples of a part of one, and counts as delivered from then on; the least over the
// latter half of that span, since a lag can dip below where it settles while the pieces come in. Both, because the
// owner cuts frames from what the device delivered: a shortfall rounded to whole frames would move
// every later frame's boundary by the rest against the clock. Not at once, because a sound server that
// ran again hands over what it held in pieces over tens of milliseconds, and a burst read in pieces
// looks short until its last piece is in. A shortfall longer than `kMostMissing` frames re-bases
// instead: the far end treats a jump that large as a new path anyway. Should the server still hand
// over what it held after the shortfall was counted, a lag that falls half a frame or more below the
// baseline gives back as many of the samples counted missing, as `surplus`: the silent frames stood in
// for them, so they are left out. So does a lag that stays a tenth of a frame or more below the baseline for `kConfirm` (a server
// that hands them over a little at a time), by as much as it stayed below: until all are given back
// the baseline does not follow such a fall, or the samples would be queued behind frames that already
// used up their numbers. Plain arithmetic, no allocation.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/clock.h"

namespace dovrin::audio {

class MicClock {
 public:
  // The slowest drift followed as drift: a millisecond per second.
  static constexpr double kDrift = 0.001;
  // The most frames reported missing at once (2 s).
  static constexpr std::uint64_t kMostMissing = 100;
  // How long a shortfall must last before it counts.
  static constexpr rt::Duration kConfirm = std::chrono::milliseconds(120);

  // `rate`: the device's samples per second.
  explicit MicClock(std::uint32_t rate = 48000);

  struct Seen {
    std::uint64_t missing = 0;  // whole frames the device did not deliver, reported once
    bool suspect = false;       // a shortfall was seen and has not lasted `kConfirm` yet
    std::uint64_t surplus = 0;  // samples delivered after they were counted missing
    std::uint64_t part = 0;     // samples of a part of a frame not delivered, beyond `missing`
  };
  // One look at the device: `delivered` samples in all so far (also those the ring had no room for),
  // the latest of them taken at `at`; `largest` is the device's largest delivery in samples. A look
  // without a new delivery changes nothing.
  Seen observe(std::uint64_t delivered, rt::Instant at, std::size_t largest);

  // Forgets what was seen (new streams), at the device's rate.
  void reset(std::uint32_t rate);

  // Frames reported missing so far.
  std::uint64_t missing() const { return missing_; }
  // Samples per 20 ms frame at the device's rate.
  std::uint64_t frame() const { return frame_; }

 private:
  // Hands back to `lag` the samples counted missing that came after all; answers how many.
  std::uint64_t give_back_late(double& lag, rt::Instant at);
  // Moves the baseline after `lag`, by at most the drift since the last look, unless `lag` stands
  // `band` or more above it.
  void follow_baseline(double lag, rt::Instant at, double band);
  // The shortfall of `lag` against the baseline, counted missing once it has lasted `kConfirm`.
  Seen judge_shortfall(double lag, rt::Instant at, double band, std::uint64_t surplus);

  std::uint32_t rate_;
  std::uint64_t frame_;
  bool started_ = false;
  rt::Instant first_at_{};
  std::uint64_t first_delivered_ = 0;
  std::uint64_t seen_ = 0;     // `delivered` at the latest look
  std::uint64_t counted_ = 0;  // samples reported missing, counted as delivered
  double base_ = 0.0;          // the baseline lag, in samples
  double floor_ = 0.0;         // while samples are counted missing, the least the baseline may fall to
  rt::Instant base_at_{};
  // A lag below the floor while samples are counted missing: since when, and its greatest value.
  struct Below {
    rt::Instant since;
    double greatest;
  };
  std::optional<Below> below_;
  // A shortfall not yet confirmed: since when, its least value in samples, and its least over the
  // latter half of `kConfirm`.
  struct Suspect {
    rt::Instant since;
    double least;
    std::optional<double> settled;
  };
  std::optional<Suspect> suspect_;
  std::uint64_t missing_ = 0;
};

}  // namespace dovrin::audio
