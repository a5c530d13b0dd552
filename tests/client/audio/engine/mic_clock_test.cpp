// The microphone's clock on synthetic delivery schedules: what a device delivered against the time it
// delivered it, and which shortfalls count as frames never delivered.

#include "client/audio/engine/mic_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;

struct Delivery {
  double at_ms;
  std::uint64_t samples;
};

// A device's delivery schedule, built in order.
struct Schedule {
  std::uint32_t rate = 48000;
  std::size_t largest = 480;  // the device's largest delivery
  std::vector<Delivery> list;
  Schedule& device(std::uint32_t r, std::size_t l) {
    rate = r;
    largest = l;
    return *this;
  }
  // `count` deliveries of `samples` every `period_ms` from `from_ms`, each late by `late(i)` ms.
  Schedule& every(
      double from_ms, int count, double period_ms, std::uint64_t samples,
      const std::function<double(int)>& late = [](int) { return 0.0; }) {
    for (int i = 0; i < count; ++i) list.push_back({from_ms + i * period_ms + late(i), samples});
    return *this;
  }
  Schedule& at(double at_ms, std::uint64_t samples) {
    list.push_back({at_ms, samples});
    return *this;
  }
};

struct Outcome {
  std::uint64_t missing = 0;
  std::vector<std::size_t> reported_at;  // indices of the deliveries whose look reported frames
  std::size_t suspects = 0;              // looks that answered a suspected shortfall
  std::uint64_t surplus = 0;             // samples counted missing that came after all
  std::uint64_t part = 0;                // samples of parts of frames counted missing
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "missing " << o.missing << " at " << ::testing::PrintToString(o.reported_at) << ", suspects " << o.suspects
       << ", surplus " << o.surplus << ", part " << o.part;
}

Outcome run(const Schedule& device) {
  const auto& schedule = device.list;
  const std::size_t largest = device.largest;
  MicClock clock(device.rate);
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
    outcome.part += seen.part;
  }
  EXPECT_EQ(clock.missing(), outcome.missing);
  return outcome;
}

TEST(MicClock, OnlyASuddenShortfallIsMissingFrames) {
  struct Case {
    const char* what;
    Schedule schedule;
    Outcome expected;
  };
  const auto jitter = [](int i) { return static_cast<double>((i * 7) % 5); };  // 0-4 ms late
  // 12.5 frames short; the baseline lies 2 samples above the least lag after four late deliveries.
  const auto stall_60_of_300 = Schedule().every(0, 200, 10, 480, jitter).at(2300, 2880);
  const std::vector<Case> cases = {
      {"a steady device, its deliveries up to 4 ms late", Schedule().every(0, 1000, 10, 480, jitter), {}},
      {"a device 500 ppm slow for a minute", Schedule().every(0, 6000, 10.005, 480), {}},
      {"a device 500 ppm fast for a minute", Schedule().every(0, 6000, 9.995, 480), {}},
      {"a stall of 300 ms after which the server hands over 60 ms",
       Schedule(stall_60_of_300).every(2310, 300, 10, 480, jitter),
       {12, {212}, 12, 0, 478}},
      {"the same at 44.1 kHz",
       Schedule().device(44100, 441).every(0, 200, 10, 441).at(2300, 2646).every(2310, 300, 10, 441),
       {12, {212}, 12, 0, 441}},
      {"the same, and the rest of what the server held comes half a second later",
       Schedule(stall_60_of_300).every(2310, 50, 10, 480).at(2800, 12 * 960 + 480).every(2810, 300, 10, 480),
       {12, {212}, 12, 11998, 478}},
      {"the same, and a part of a frame of it comes half a second later",
       Schedule(stall_60_of_300).every(2310, 50, 10, 480).at(2800, 700).every(2810, 300, 10, 480),
       {12, {212}, 12, 700, 478}},
      {"the same, but the server hands over the rest in pieces over the next 80 ms",
       Schedule(stall_60_of_300)
           .every(2310, 2, 10, 480)
           .at(2330, 7 * 960)
           .every(2340, 3, 10, 480)
           .at(2370, 960 + 480)
           .at(2380, 5 * 960 + 480)
           .every(2390, 300, 10, 480),
       {0, {}, 8, 0}},
      // A piece a delivery early 40 ms after the stall, then back on the lag that stays: all of it counts.
      {"the same, the lag dipping below where it settles while the pieces come in",
       Schedule(stall_60_of_300).every(2310, 3, 10, 480).at(2340, 960).every(2360, 300, 10, 480),
       {12, {211}, 11, 0, 478}},
      // 50 samples more than 10 ms in each delivery until the 11998 are in: never half a frame at once.
      {"the same, and the rest of what the server held comes a little at a time",
       Schedule(stall_60_of_300).every(2310, 50, 10, 480).every(2810, 240, 10, 530).every(5210, 300, 10, 480),
       {12, {212}, 12, 11998, 478}},
      {"the same, then a device 500 ppm slow for a minute: nothing comes back",
       Schedule(stall_60_of_300).every(2310, 6000, 10.005, 480),
       {12, {212}, 12, 0, 479}},
      {"a reader held up 300 ms: everything arrives at once",
       Schedule().every(0, 200, 10, 480, jitter).at(2290, 30 * 480).every(2300, 300, 10, 480, jitter),
       {}},
      {"a burst read in two pieces, looked at between them",
       Schedule().every(0, 200, 10, 480).at(2290, 10 * 480).at(2290.01, 20 * 480).every(2300, 300, 10, 480),
       {0, {}, 1, 0}},
      {"first deliveries bunched late, then regular",
       Schedule().every(0, 5, 10, 480, [](int i) { return 60.0 - 10 * i; }).every(60, 500, 10, 480),
       {}},
      {"a device with 4096-sample periods",
       Schedule().device(48000, 4096).every(0, 500, 4096.0 / 48.0, 4096, [](int i) { return (i % 3) * 5.0; }),
       {}},
      // 110 ms after the last with 10 ms (5 frames short), then 100 ms after the last with 20 ms (4).
      {"two stalls a second apart",
       Schedule()
           .every(0, 100, 10, 480)
           .at(1100, 480)
           .every(1110, 100, 10, 480)
           .at(2200, 960)
           .every(2210, 100, 10, 480),
       {9, {112, 213}, 24, 0, 0}},
      {"a device that stops for 5 s: started afresh, not 250 frames",
       Schedule().every(0, 100, 10, 480).every(6000, 300, 10, 480),
       {0, {}, 12, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.schedule), c.expected);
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
