// The microphone's clock on synthetic delivery schedules: what a device delivered against the time it
// delivered it, and which shortfalls count as frames never delivered.

#include "client/audio/engine/mic_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;

struct Delivery {
  double at_ms;
  std::uint64_t samples;
};

// `count` deliveries of `samples` every `period_ms` from `from_ms`, each late by `late(i)` ms.
void regular(
    std::vector<Delivery>& out, double from_ms, int count, double period_ms, std::uint64_t samples,
    const std::function<double(int)>& late = [](int) { return 0.0; }) {
  for (int i = 0; i < count; ++i) out.push_back({from_ms + i * period_ms + late(i), samples});
}

struct Outcome {
  std::uint64_t missing = 0;
  std::vector<std::size_t> reported_at;  // indices of the deliveries whose look reported frames
  std::size_t suspects = 0;              // looks that answered a suspected shortfall
  std::uint64_t surplus = 0;
};

Outcome run(std::uint32_t rate, const std::vector<Delivery>& schedule, std::size_t largest) {
  MicClock clock(rate);
  const rt::Instant start = rt::Instant{} + 1h;
  Outcome outcome;
  std::uint64_t delivered = 0;
  for (std::size_t i = 0; i < schedule.size(); ++i) {
    delivered += schedule[i].samples;
    const auto at =
        start + std::chrono::duration_cast<rt::Duration>(std::chrono::duration<double, std::milli>(schedule[i].at_ms));
    const auto seen = clock.observe(delivered, at, largest);
    // A second look before the next delivery changes nothing.
    const auto again = clock.observe(delivered, at + 5ms, largest);
    EXPECT_EQ(again.missing, 0u);
    EXPECT_EQ(again.suspect, seen.suspect);
    if (seen.missing != 0) outcome.reported_at.push_back(i);
    outcome.missing += seen.missing;
    if (seen.suspect) ++outcome.suspects;
    outcome.surplus += seen.surplus;
  }
  EXPECT_EQ(clock.missing(), outcome.missing);
  return outcome;
}

TEST(MicClock, OnlyASuddenShortfallIsMissingFrames) {
  struct Case {
    const char* what;
    std::uint32_t rate;
    std::size_t largest;
    std::function<std::vector<Delivery>()> schedule;
    std::uint64_t missing;
    std::vector<std::size_t> reported_at;
    std::size_t suspects;
    std::uint64_t surplus;  // frames counted missing that came after all
  };
  const auto jitter = [](int i) { return static_cast<double>((i * 7) % 5); };  // 0-4 ms late
  const std::vector<Case> cases = {
      {"a steady device, its deliveries up to 4 ms late",
       48000,
       480,
       [&] {
         std::vector<Delivery> d;
         regular(d, 0, 1000, 10, 480, jitter);
         return d;
       },
       0,
       {},
       0,
       0},
      {"a device 500 ppm slow for a minute",
       48000,
       480,
       [] {
         std::vector<Delivery> d;
         regular(d, 0, 6000, 10.005, 480);
         return d;
       },
       0,
       {},
       0,
       0},
      {"a device 500 ppm fast for a minute",
       48000,
       480,
       [] {
         std::vector<Delivery> d;
         regular(d, 0, 6000, 9.995, 480);
         return d;
       },
       0,
       {},
       0,
       0},
      {"a stall of 300 ms after which the server hands over 60 ms",
       48000,
       480,
       [&] {
         std::vector<Delivery> d;
         regular(d, 0, 200, 10, 480, jitter);  // the last at 1990 ms + jitter
         d.push_back({2300, 2880});
         regular(d, 2310, 300, 10, 480, jitter);
         return d;
       },
       12,
       {201},
       1,
       0},
      {"the same at 44.1 kHz",
       44100,
       441,
       [] {
         std::vector<Delivery> d;
         regular(d, 0, 200, 10, 441);
         d.push_back({2300, 2646});
         regular(d, 2310, 300, 10, 441);
         return d;
       },
       12,
       {201},
       1,
       0},
      {"a reader held up 300 ms: everything arrives at once",
       48000,
       480,
       [&] {
         std::vector<Delivery> d;
         regular(d, 0, 200, 10, 480, jitter);
         d.push_back({2290, 30 * 480});
         regular(d, 2300, 300, 10, 480, jitter);
         return d;
       },
       0,
       {},
       0,
       0},
      {"a burst read in two pieces, looked at between them",
       48000,
       480,
       [] {
         std::vector<Delivery> d;
         regular(d, 0, 200, 10, 480);
         d.push_back({2290, 10 * 480});
         d.push_back({2290.01, 20 * 480});
         regular(d, 2300, 300, 10, 480);
         return d;
       },
       0,
       {},
       1,
       0},
      {"first deliveries late, then ahead of them",
       48000,
       480,
       [] {
         std::vector<Delivery> d;
         regular(d, 0, 5, 10, 480, [](int i) { return 60.0 - 10 * i; });
         regular(d, 60, 500, 10, 480);
         return d;
       },
       0,
       {},
       0,
       0},
      {"a device with 4096-sample periods",
       48000,
       4096,
       [] {
         std::vector<Delivery> d;
         regular(d, 0, 500, 4096.0 / 48.0, 4096, [](int i) { return static_cast<double>(i % 3) * 5; });
         return d;
       },
       0,
       {},
       0,
       0},
      {"two stalls a second apart",
       48000,
       480,
       [] {
         std::vector<Delivery> d;
         regular(d, 0, 100, 10, 480);
         d.push_back({1100, 480});  // 110 ms after the last, with 10 ms: 5 frames short
         regular(d, 1110, 100, 10, 480);
         d.push_back({2200, 480 * 2});  // 100 ms after the last, with 20 ms: 4 frames short
         regular(d, 2210, 100, 10, 480);
         return d;
       },
       9,
       {101, 202},
       2,
       0},
      {"a stall whose audio the server hands over late, after the shortfall was counted",
       48000,
       480,
       [] {
         std::vector<Delivery> d;
         regular(d, 0, 200, 10, 480);
         d.push_back({2300, 2880});
         regular(d, 2310, 50, 10, 480);  // a quarter of a second behind
         d.push_back({2800, 12 * 960});  // and caught up
         regular(d, 2810, 300, 10, 480);
         return d;
       },
       12,
       {201},
       1,
       12},
      {"a device that stops for 5 s: started afresh, not 250 frames",
       48000,
       480,
       [] {
         std::vector<Delivery> d;
         regular(d, 0, 100, 10, 480);
         regular(d, 6000, 300, 10, 480);
         return d;
       },
       0,
       {},
       1,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = run(c.rate, c.schedule(), c.largest);
    EXPECT_EQ(outcome.missing, c.missing);
    EXPECT_EQ(outcome.reported_at, c.reported_at);
    EXPECT_EQ(outcome.suspects, c.suspects);
    EXPECT_EQ(outcome.surplus, c.surplus);
  }
}

TEST(MicClock, AResetForgetsTheOldStreamsClock) {
  MicClock clock(48000);
  const rt::Instant start = rt::Instant{} + 1h;
  clock.observe(480, start, 480);
  clock.observe(960, start + 10ms, 480);
  clock.reset(44100);
  EXPECT_EQ(clock.frame(), 882u);
  EXPECT_EQ(clock.missing(), 0u);
  // New streams count from zero again, a second later: no shortfall.
  EXPECT_EQ(clock.observe(441, start + 1s, 441).missing, 0u);
  EXPECT_EQ(clock.observe(882, start + 1s + 10ms, 441).missing, 0u);
  EXPECT_FALSE(clock.observe(1323, start + 1s + 20ms, 441).suspect);
}

}  // namespace
}  // namespace dovrin::audio
