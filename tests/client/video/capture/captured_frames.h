#pragma once
// Capture tests' frame sink: the frames a capture delivered on its own thread, waited for by the test.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "client/video/capture/frame.h"

namespace dovrin::video::capture {

struct CapturedFrames {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::shared_ptr<const Frame>> got;
  std::vector<MediaTime> pts;

  FrameFn sink() {
    return [this](std::shared_ptr<const Frame> f, MediaTime t) {
      std::lock_guard lock(mutex);
      got.push_back(std::move(f));
      pts.push_back(t);
      arrived.notify_all();
    };
  }
  // The frame numbered `n` (0 first), or none when it has not come within `limit`.
  std::shared_ptr<const Frame> wait(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, limit, [&] { return got.size() > n; })) return nullptr;
    return got[n];
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return got.size();
  }
};

}  // namespace dovrin::video::capture
