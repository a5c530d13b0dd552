/*
 * Checks that a manual clock moves just by advance and set, also when threads share it, and that
 * the system clock does not run backwards.
 */
#include "runtime/clock.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace dovrin::rt {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenToldAndIsSharedAcrossThreads) {
  ManualClock clock;
  const Clock& as_clock = clock;
  const Instant start = as_clock.now();
  EXPECT_EQ(as_clock.now(), start);
  clock.advance(1500ms);
  EXPECT_EQ(clock.now() - start, 1500ms);
  clock.set(start + 10s);
  EXPECT_EQ(clock.now() - start, 10s);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) clock.advance(1ms);
    });
  }
  for (auto& t : threads) t.join();
  // Four threads add 1000 steps of 1ms, so a lost update would leave less than 4000ms.
  EXPECT_EQ(clock.now() - start, 10s + 4000ms);
}

TEST(SystemClock, IsMonotonic) {
  const Clock& clock = system_clock();
  Instant previous = clock.now();
  for (int i = 0; i < 1000; ++i) {
    const Instant now = clock.now();
    // Equal readings are allowed, since two calls may fall within one tick.
    EXPECT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
}  // namespace dovrin::rt
