/*
 * Checks which play-out depth, in 20 ms frames, a delay estimator asks for after a given pattern
 * of packet arrivals. Each table row describes the arrivals as bursts; the test replays them
 * packet by packet on a manual clock into a fresh estimator, with the play-out depth fixed for the
 * whole row. Only the state after the last arrival is compared, so a row must end on the packet
 * whose effect it is about.
 */
#include "client/jitter_delay.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/clock.h"

namespace dovrin::jitter {
namespace {

using namespace std::chrono_literals;
using Arrival = DelayEstimator::Arrival;

// `count` packets numbered from `seq`, the first arriving `at_ms` after the start and each next one
// 20 ms later.
struct Burst {
  std::uint16_t seq;
  int count;
  // Independent of `seq`, so a row can place a repeat, an old number or a wrapped one at any time;
  // `late` derives it from the number instead.
  double at_ms;
};

// The talker sends packet n at n × 20 ms; these arrive `late_ms` after they were sent.
Burst late(std::uint16_t seq, int count, double late_ms) { return {seq, count, seq * 20.0 + late_ms}; }

struct Case {
  std::string name;
  std::vector<Burst> bursts;
  std::uint64_t depth;  // the play-out depth while the packets arrive
  Arrival last;         // what the last arrival did
  // From the delays remembered, measured against the smallest: with 24 of 25 packets 40 ms late,
  // two frames plus one gives 3. With fewer than 25 delays it is 3.
  std::uint64_t statistical;
  // From paired spikes: 110 ms late rounds up to six frames, plus one gives 7. The value can
  // outlast its hold: the nine-behind row still has 5 here while the wanted depth is 3.
  std::uint64_t held;
  std::uint64_t wanted;        // during the frame of the last arrival
  std::uint64_t wanted_later;  // 200 frames after it
};

TEST(JitterDelay, ArrivalsGiveTheStatisticalAndHeldDepths) {
  // Many rows come in pairs on either side of a limit: 24 and 25 delays, 200 and 201, eight and
  // nine behind, 50 and 51 frames between spikes. Changing a count or a lateness can move a row
  // across its limit.
  const Case cases[] = {
      {"the first arrival asks for three", {late(0, 1, 0)}, 3, Arrival::Counted, 3, 2, 3, 3},
      {"24 delays are too few for statistics", {late(0, 1, 0), late(1, 23, 150)}, 8, Arrival::Counted, 3, 2, 3, 3},
      {"the 25th delay sets the depth", {late(0, 1, 0), late(1, 24, 150)}, 8, Arrival::Counted, 8, 2, 8, 8},
      {"one late packet in 25 lies above the 95th percentile",
       {late(0, 24, 0), late(24, 1, 150)},
       8,
       Arrival::Counted,
       2,
       2,
       2,
       2},
      {"two late packets in 25 do not", {late(0, 23, 0), late(23, 2, 150)}, 8, Arrival::Counted, 8, 2, 8, 8},
      {"up to one frame late counts as on time", {late(0, 1, 0), late(1, 24, 20)}, 3, Arrival::Counted, 2, 2, 2, 2},
      {"40 ms late asks for three", {late(0, 1, 0), late(1, 24, 40)}, 3, Arrival::Counted, 3, 2, 3, 3},
      {"200 delays remember the smallest", {late(0, 1, 0), late(1, 199, 150)}, 8, Arrival::Counted, 8, 2, 8, 8},
      {"the 201st pushes the oldest out", {late(0, 1, 0), late(1, 200, 150)}, 8, Arrival::Counted, 2, 2, 2, 2},
      {"numbering wraps without a restart", {Burst{65530, 25, 0}}, 3, Arrival::Counted, 2, 2, 2, 2},
      {"a repeat of the number before is not counted",
       {late(0, 24, 0), late(24, 1, 150), Burst{24, 1, 650}},
       3,
       Arrival::Repeat,
       2,
       2,
       2,
       2},
      {"nine behind starts a new stream and ends the hold",
       {late(0, 1, 0), late(1, 29, 70), Burst{20, 1, 700}},
       3,
       Arrival::Restarted,
       3,
       5,
       3,
       3},
      {"eight behind is a late packet of the same stream",
       {late(0, 1, 0), late(1, 29, 70), Burst{21, 1, 700}},
       3,
       Arrival::Counted,
       5,
       8,
       8,
       5},
      {"a path jump over 2 s clears the history",
       {late(0, 1, 0), late(1, 29, 70), late(30, 1, 2100)},
       8,
       Arrival::Counted,
       3,
       2,
       3,
       3},
      {"after a path jump 25 fresh delays set the depth",
       {late(0, 1, 0), late(1, 29, 70), late(30, 25, 2100)},
       8,
       Arrival::Counted,
       2,
       2,
       2,
       2},
      {"a jump of exactly 2 s is kept",
       {late(0, 1, 0), late(1, 29, 70), late(30, 1, 2000)},
       8,
       Arrival::Counted,
       5,
       2,
       5,
       5},
      {"a single spike holds nothing", {late(0, 40, 0), late(40, 1, 70)}, 3, Arrival::Counted, 2, 2, 2, 2},
      {"two spikes 32 frames apart hold the deeper depth for 200 frames",
       {late(0, 40, 0), late(40, 1, 70), late(41, 29, 0), late(70, 1, 110)},
       3,
       Arrival::Counted,
       2,
       7,
       7,
       2},
      {"two spikes 50 frames apart still pair",
       {late(0, 40, 0), late(40, 1, 70), late(41, 47, 0), late(88, 1, 110)},
       3,
       Arrival::Counted,
       2,
       7,
       7,
       2},
      {"two spikes 51 frames apart hold nothing",
       {late(0, 40, 0), late(40, 1, 70), late(41, 48, 0), late(89, 1, 110)},
       3,
       Arrival::Counted,
       2,
       2,
       2,
       2},
      {"a packet late by less than the play-out depth is no spike",
       {late(0, 40, 0), late(40, 1, 70), late(41, 29, 0), late(70, 1, 110)},
       5,
       Arrival::Counted,
       2,
       2,
       2,
       2},
  };
  for (const auto& c : cases) {
    rt::ManualClock clock;
    const rt::Instant start = clock.now();
    DelayEstimator delays;
    Arrival last = Arrival::Repeat;
    std::uint64_t tick = 0;
    for (const Burst& burst : c.bursts) {
      for (int i = 0; i < burst.count; ++i) {
        // Set from the start rather than advanced, because a late packet is replayed before the
        // ones that overtake it: packet 40 arrives at 870 ms, then packet 41 at 820 ms.
        clock.set(start + std::chrono::microseconds(static_cast<std::int64_t>((burst.at_ms + 20.0 * i) * 1000)));
        // Whole frames, rounded down: spikes at 870 and 1510 ms fall in frames 43 and 75, hence 32
        // apart.
        tick = static_cast<std::uint64_t>((clock.now() - start) / 20ms);
        // The cast wraps the number, so 65535 is followed by 0.
        last = delays.observe(static_cast<std::uint16_t>(burst.seq + i), clock.now(), tick, c.depth);
      }
    }
    EXPECT_EQ(last, c.last) << c.name;
    EXPECT_EQ(delays.statistical_target(), c.statistical) << c.name;
    EXPECT_EQ(delays.held_target(), c.held) << c.name;
    EXPECT_EQ(delays.wanted_depth(tick), c.wanted) << c.name;
    // A hold begun by the last arrival has just run out at exactly 200 frames, leaving the
    // statistical depth.
    EXPECT_EQ(delays.wanted_depth(tick + 200), c.wanted_later) << c.name;
  }
}

}  // namespace
}  // namespace dovrin::jitter
