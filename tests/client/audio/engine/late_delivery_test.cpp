// Late deliveries against the usual age of the microphone's samples, on synthetic schedules.

#include "client/audio/engine/late_delivery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;

// Deliveries every 10 ms for `count`, the i-th with its newest sample `age(i)` old: which were late.
std::vector<int> late_ones(int count, const std::function<rt::Duration(int)>& age) {
  LateDelivery late;
  const rt::Instant start = rt::Instant{} + 1h;
  std::vector<int> found;
  for (int i = 0; i < count; ++i) {
    const rt::Instant at = start + i * 10ms;
    const bool seen = late.observe(at, age(i), 20ms);
    EXPECT_EQ(late.observe(at, 0ms, 20ms), seen) << "a second look at the same delivery";
    if (seen) found.push_back(i);
  }
  return found;
}

TEST(LateDelivery, OnlyDeliveriesLaterThanTheUsualByTheSlackAreLate) {
  struct Case {
    const char* what;
    std::function<rt::Duration(int)> age;
    std::vector<int> late;
  };
  const auto range = [](int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
  };
  const std::vector<Case> cases = {
      {"a device whose samples come 5-25 ms old", [](int i) { return rt::Duration(5ms + (i % 5) * 5ms); }, {}},
      // A stall at the 150th: 300 ms held back, handed over 30 ms faster than real time per delivery.
      {"a stall's burst, worked off",
       [](int i) { return i < 150 || i >= 160 ? rt::Duration(5ms) : rt::Duration(300ms - (i - 150) * 30ms); },
       range(150, 160)},
      {"a stall's burst, its last piece 21 ms later than the usual",
       [](int i) { return i < 150   ? rt::Duration(5ms)
                          : i < 151 ? rt::Duration(26ms)
                                    : rt::Duration(5ms); },
       {150}},
      // From the 150th on 70 ms later for good: the usual after the window it came in and the next.
      {"a device that stays 70 ms later", [](int i) { return i < 150 ? rt::Duration(5ms) : rt::Duration(75ms); },
       range(150, 300)},
      {"a device that starts late and then comes on time",
       [](int i) { return i < 20 ? rt::Duration(200ms) : rt::Duration(5ms); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(late_ones(400, c.age), c.late);
  }
}

TEST(LateDelivery, AResetForgetsTheUsualAge) {
  LateDelivery late;
  const rt::Instant start = rt::Instant{} + 1h;
  EXPECT_FALSE(late.observe(start, 5ms, 20ms));
  EXPECT_TRUE(late.observe(start + 10ms, 100ms, 20ms));
  late.reset();
  EXPECT_FALSE(late.observe(start + 20ms, 100ms, 20ms)) << "new streams: their first delivery sets the usual";
  EXPECT_FALSE(late.observe(start + 30ms, 100ms, 20ms));
}

}  // namespace
}  // namespace dovrin::audio
