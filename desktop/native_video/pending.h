#pragma once
// The hand-over between a tile's decoding worker and the main thread: at most one decoded picture,
// already converted to the tile's pixel size, and two flags.
//
// The worker puts each picture (replacing one not yet shown) and sets `scheduled` before it posts the
// show step; the show step clears `scheduled` before it takes the picture, so no picture is left
// unannounced and at most one show step per tile is queued at a time.

#include <atomic>
#include <mutex>
#include <optional>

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
  // Replaces the held picture (one not yet shown is dropped).
  void put(Surface picture) {
    std::lock_guard lock(mutex_);
    picture_ = std::move(picture);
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
  Target target_;
};

}  // namespace dovrin::desktop::native_video
