#pragma once
// Waiting for an instant of an injected clock. The waiting thread looks at the clock when it starts to
// wait, whenever `wake` is called and, with the real clock, when the instant should have come; tests on
// a ManualClock move the clock and call `wake`.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/clock.h"

namespace dovrin::desktop::updates {

class Pacer {
 public:
  explicit Pacer(const rt::Clock& clock) : clock_(clock) {}

  const rt::Clock& clock() const { return clock_; }

  // Waits until the clock reads `deadline` or later (true) or `stop` is called (false).
  bool wait_until(rt::Instant deadline) {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
      const rt::Instant now = clock_.now();
      ++looks_;
      seen_.notify_all();
      if (now >= deadline) return true;
      wake_.wait_for(lock, deadline - now);
    }
    return false;
  }

  // Makes a waiting thread look at the clock again.
  void wake() {
    std::lock_guard lock(mutex_);
    wake_.notify_all();
  }

  // Ends every wait, now and later.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
  }

  // How often a waiting thread has looked at the clock.
  std::uint64_t looks() const {
    std::lock_guard lock(mutex_);
    return looks_;
  }

  // Waits (without a time limit: tests only) until the clock has been looked at more than `count` times.
  void wait_looks_beyond(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    seen_.wait(lock, [&] { return looks_ > count || stopped_; });
  }

 private:
  const rt::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable seen_;
  std::uint64_t looks_ = 0;
  bool stopped_ = false;
};

}  // namespace dovrin::desktop::updates
