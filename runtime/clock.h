#pragma once
// Monotonic time behind an interface, so that every timing rule can be tested with synthetic instants
// instead of sleeps. Production code takes a `const Clock&` (or a shared pointer to one) and asks it for
// `now()`; tests hand in a `ManualClock` and move it by hand.

#include <atomic>
#include <chrono>

namespace dovrin::rt {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// A source of monotonic instants. Implementations are safe to call from any thread.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current instant; never goes backwards for one clock.
  virtual Instant now() const = 0;
};

// The real monotonic clock (std::chrono::steady_clock).
class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
};

// The process-wide real clock, for code that is not given one.
inline const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

// A clock that only moves when told to. Thread-safe: one thread may advance it while others read.
class ManualClock final : public Clock {
 public:
  // Starts at `start`; the default is an arbitrary fixed instant one hour after the clock's epoch, so
  // that "an instant before now" is representable in tests.
  explicit ManualClock(Instant start = Instant{} + std::chrono::hours(1)) : ticks_(start.time_since_epoch().count()) {}

  Instant now() const override { return Instant(Duration(ticks_.load(std::memory_order_acquire))); }
  // Jumps to `instant` (tests may also move backwards to check that code copes).
  void set(Instant instant) { ticks_.store(instant.time_since_epoch().count(), std::memory_order_release); }
  // Moves forward by `step`.
  void advance(Duration step) { ticks_.fetch_add(step.count(), std::memory_order_acq_rel); }

 private:
  std::atomic<Duration::rep> ticks_;
};

}  // namespace dovrin::rt
