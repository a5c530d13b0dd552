#pragma once
// The hand-over between a tile's decoding worker and the main thread: at most one decoded picture,
// already converted to the tile's pixel size, two flags, and the spare surfaces the worker writes the
// next pictures into.
//
// The worker puts each picture (replacing one not yet shown) and sets `scheduled` before it posts the
// show step; the show step clears `scheduled` before it takes the picture, so no picture is left
// unannounced and at most one show step per tile is queued at a time.
//
// Spares come from the main thread: the window's own surfaces (`HostArea::make_picture`), given when
// the worker found none of the size it needed and given back once a newer picture replaced them on
// screen. A surface the worker made itself for want of a spare is shown once and let go.

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/native_video/records/layout.h"
#include "desktop/native_video/surface.h"

namespace dovrin::desktop::native_video {

// The size a tile's pictures are converted to: the tile's box in device pixels and how it is filled.
struct Target {
  int width = 0;
  int height = 0;
  Fit fit = Fit::Cover;
  bool operator==(const Target&) const = default;
};

class Pending {
 public:
  // Spares kept at most: with one picture on screen and one in hand-over, two keep the worker supplied.
  static constexpr std::size_t kSpares = 2;

  // Replaces the held picture; one not yet shown becomes a spare again.
  void put(Surface picture) {
    std::optional<Surface> replaced;
    std::lock_guard lock(mutex_);
    replaced = std::exchange(picture_, std::move(picture));
    if (replaced && replaced->main_bound() && spares_.size() < kSpares) spares_.push_back(std::move(*replaced));
  }
  // A spare of `width` x `height` to write the next picture into; none when there is none, and then
  // the size is wanted (`take_wanted`). Spares of other sizes go.
  std::optional<Surface> take_spare(int width, int height) {
    std::vector<Surface> gone;  // let go after the lock
    std::lock_guard lock(mutex_);
    for (auto it = spares_.begin(); it != spares_.end();) {
      if (it->width() == width && it->height() == height) {
        ++it;
      } else {
        gone.push_back(std::move(*it));
        it = spares_.erase(it);
      }
    }
    if (spares_.empty()) {
      wanted_ = std::pair{width, height};
      return std::nullopt;
    }
    Surface out = std::move(spares_.back());
    spares_.pop_back();
    return out;
  }
  // `surface` may be written again (nothing draws from it any more): a window's surface is kept as a
  // spare unless there are enough.
  void give_back(Surface surface) {
    std::lock_guard lock(mutex_);
    if (surface.main_bound() && spares_.size() < kSpares) spares_.push_back(std::move(surface));
  }
  // The size the worker last found no spare for, once.
  std::optional<std::pair<int, int>> take_wanted() {
    std::lock_guard lock(mutex_);
    return std::exchange(wanted_, std::nullopt);
  }
  // Takes the held picture, if any.
  std::optional<Surface> take() {
    std::lock_guard lock(mutex_);
    std::optional<Surface> out = std::move(picture_);
    picture_.reset();
    return out;
  }
  void set_target(Target target) {
    std::lock_guard lock(mutex_);
    target_ = target;
  }
  Target target() const {
    std::lock_guard lock(mutex_);
    return target_;
  }

  std::atomic<bool> scheduled{false};  // a show step is posted and has not run yet
  std::atomic<bool> failed{false};     // the decoder reported an error; the next push waits for a key frame

 private:
  mutable std::mutex mutex_;
  std::optional<Surface> picture_;
  std::vector<Surface> spares_;
  std::optional<std::pair<int, int>> wanted_;
  Target target_;
};

}  // namespace dovrin::desktop::native_video
