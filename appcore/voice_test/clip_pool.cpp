#include "appcore/voice_test/clip_pool.h"

#include <atomic>

namespace dovrin::appcore::voice_test {

ClipPool::ClipPool(std::size_t capacity) : capacity_(capacity) {}

std::shared_ptr<std::vector<float>> ClipPool::take(std::size_t samples) {
  {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      // Only the pool holds the buffer, and nobody can gain a new reference but through the pool.
      if (it->use_count() != 1 || (*it)->capacity() < samples) continue;
      // The count is read relaxed; the fence orders the last holder's reads before our writes (its
      // release of the reference is a release operation).
      std::atomic_thread_fence(std::memory_order_acquire);
      auto buffer = std::move(*it);
      kept_.erase(it);
      buffer->resize(samples);
      return buffer;
    }
  }
  return std::make_shared<std::vector<float>>(samples);
}

Clip ClipPool::keep(std::shared_ptr<std::vector<float>> buffer) {
  Clip clip = buffer;
  std::lock_guard lock(mutex_);
  if (capacity_ == 0) return clip;
  if (kept_.size() == capacity_) kept_.erase(kept_.begin());
  kept_.push_back(std::move(buffer));
  return clip;
}

}  // namespace dovrin::appcore::voice_test
