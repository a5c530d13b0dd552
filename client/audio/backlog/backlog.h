#pragma once
// The backlog of a sample queue between the engine and a device: the samples that stayed queued
// through a whole window of observations. Every sample that passes the queue waits for them, so they
// are pure added delay; a stall leaves them behind (the loop catches up by queueing several frames at
// once, or the speaker starts late) and nothing else ever removes them, because the two ends move
// samples at the same rate afterwards.
//
//   Backlog playback(25, 240);                         // half a second of 20 ms frames; keep 5 ms
//   auto drop = playback.observe(queued, quiet, 960);  // at the queue's low point of every cycle
//   // leave out `drop` samples of what is being added now
//
// `observe` is given the queue's level at the low point of each cycle (for the playback queue: just
// before a frame is added). When a window of `window`
// observations has never seen the level at or below `keep`, the least level seen minus `keep` is due to
// be dropped; it is handed out at the next quiet observation, or after `patience` more windows anyway,
// and the window starts again. No allocation; plain arithmetic, tested alone.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace dovrin::audio {

class Backlog {
 public:
  Backlog(std::size_t window, std::size_t keep, std::size_t patience = 2)
      : window_(window), keep_(keep), patience_(patience) {}

  // One low-point observation. `quiet`: dropping samples now would not be heard (silence around the
  // cut); `most`: the most the caller can drop at once. Answers how many samples to drop now (0 most
  // of the time); a backlog larger than `most` goes over the following observations.
  std::size_t observe(std::size_t level, bool quiet, std::size_t most = std::numeric_limits<std::size_t>::max());

  // Forgets what was seen (new streams).
  void reset();

  // The samples due to be dropped at the next quiet observation.
  std::size_t due() const { return due_; }
  // Samples handed out for dropping so far.
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::size_t window_;
  std::size_t keep_;
  std::size_t patience_;
  std::size_t seen_ = 0;   // observations in this window
  std::size_t least_ = 0;  // the least level in this window
  std::size_t due_ = 0;
  std::size_t waited_ = 0;  // windows waited for a quiet moment
  std::uint64_t dropped_ = 0;
};

}  // namespace dovrin::audio
