#include "client/jitter.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dovrin::jitter {
namespace {

using namespace std::chrono_literals;
using Kind = Pop::Kind;

const Instant t0 = Instant{} + 1h;

Instant at_ms(double ms) { return t0 + std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000)); }

// A payload of `size` bytes that carries its sequence number in its first two bytes.
std::vector<std::uint8_t> payload(std::uint16_t seq, std::size_t size = 60) {
  std::vector<std::uint8_t> p(size, 0xAB);
  if (size < 2) return p;
  p[0] = static_cast<std::uint8_t>(seq >> 8);
  p[1] = static_cast<std::uint8_t>(seq);
  return p;
}

std::uint16_t seq_of(std::span<const std::uint8_t> p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

void push(JitterBuffer& jb, std::uint16_t seq, double ms, std::size_t size = 60) {
  const auto p = payload(seq, size);
  jb.push(seq, at_ms(ms), p);
}

// One pop in a compact form: "P<seq>", "L", "F" or "N".
std::string pop(JitterBuffer& jb, double ms) {
  const Pop p = jb.pop(at_ms(ms));
  switch (p.kind) {
    case Kind::Packet: return "P" + std::to_string(seq_of(p.payload));
    case Kind::Lost: return "L";
    case Kind::Fill: return "F";
    case Kind::Nothing: return "N";
  }
  return "?";
}

TEST(Jitter, FreshBufferAnswersNothing) {
  JitterBuffer jb;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pop(jb, i * 20), "N");
  EXPECT_FALSE(jb.peek_next());
  EXPECT_EQ(jb.phase(), JitterBuffer::Phase::Idle);
}

TEST(Jitter, LonePacketWaitsForTargetThenGoesIdleAfterFiveLosses) {
  JitterBuffer jb;
  push(jb, 100, 0);
  EXPECT_EQ(jb.phase(), JitterBuffer::Phase::Buffering);
  EXPECT_EQ(pop(jb, 0), "N");
  EXPECT_EQ(pop(jb, 20), "N");
  EXPECT_EQ(pop(jb, 59.9), "N");
  EXPECT_EQ(pop(jb, 60), "P100");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pop(jb, 80 + 20 * i), "L") << i;
    EXPECT_EQ(jb.phase(), JitterBuffer::Phase::Playing);
  }
  EXPECT_EQ(pop(jb, 160), "L");
  EXPECT_EQ(jb.phase(), JitterBuffer::Phase::Idle);
  EXPECT_EQ(pop(jb, 180), "N");
}

TEST(Jitter, FullSpanStartsPlayoutAtOnce) {
  JitterBuffer jb;
  for (std::uint16_t s : {100, 101, 102}) push(jb, s, 0);
  EXPECT_EQ(pop(jb, 0), "P100");
  EXPECT_EQ(pop(jb, 20), "P101");
  EXPECT_EQ(pop(jb, 40), "P102");
}

TEST(Jitter, EarlierPacketWhileBufferingMovesTheStart) {
  JitterBuffer jb;
  push(jb, 101, 0);
  push(jb, 100, 1);
  EXPECT_EQ(jb.next_seq(), 100);
  push(jb, 102, 2);
  EXPECT_EQ(pop(jb, 3), "P100");
  EXPECT_EQ(pop(jb, 23), "P101");
}

// Everything observable, to show that an input changed nothing.
struct Observed {
  JitterBuffer::Phase phase;
  std::uint64_t target, stat, held, wanted;
  std::uint16_t next;
  std::size_t buffered;
  bool operator==(const Observed&) const = default;
};
Observed observe(const JitterBuffer& jb) {
  return {jb.phase(),    jb.target(),  jb.statistical_target(), jb.held_target(), jb.wanted_depth(),
          jb.next_seq(), jb.buffered()};
}

TEST(Jitter, DuplicatesAndBadSizesChangeNothing) {
  JitterBuffer with, without;
  for (std::uint16_t s = 0; s < 30; ++s) {
    push(with, s, s * 20.0);
    push(without, s, s * 20.0);
    // A copy of a buffered packet, arriving very late (it would count as a spike), and one of the last.
    if (s >= 2) push(with, static_cast<std::uint16_t>(s - 1), s * 20.0 + 150);
    push(with, s, s * 20.0 + 150);
    push(with, static_cast<std::uint16_t>(s + 1), s * 20.0, 0);
    push(with, static_cast<std::uint16_t>(s + 1), s * 20.0, kMaxPayload + 1);
    ASSERT_EQ(observe(with), observe(without)) << s;
    ASSERT_EQ(pop(with, s * 20.0 + 10), pop(without, s * 20.0 + 10)) << s;
  }
  EXPECT_EQ(with.statistical_target(), 2u);  // 30 perfectly timed delays

  JitterBuffer largest;
  push(largest, 7, 0, kMaxPayload);
  EXPECT_EQ(largest.buffered(), 1u);
}

TEST(Jitter, NineBehindRestartsEightBehindIsLate) {
  JitterBuffer jb;
  for (std::uint16_t s : {100, 101, 102}) push(jb, s, 0);
  EXPECT_EQ(pop(jb, 0), "P100");
  push(jb, 103, 20);
  push(jb, 95, 21);  // 8 behind the last accepted (103): too late, dropped
  EXPECT_EQ(jb.phase(), JitterBuffer::Phase::Playing);
  EXPECT_EQ(jb.buffered(), 3u);
  push(jb, 86, 22);  // 9 behind the last accepted one (95): restart
  EXPECT_EQ(jb.phase(), JitterBuffer::Phase::Buffering);
  EXPECT_EQ(jb.buffered(), 1u);
  EXPECT_EQ(jb.next_seq(), 86);
  EXPECT_EQ(pop(jb, 40), "N");
  EXPECT_EQ(pop(jb, 82), "P86");
}

TEST(Jitter, PacketBeyondTheWindowSlidesIt) {
  // Playing at target 3 with next seq 200.
  JitterBuffer jb;
  for (std::uint16_t s : {197, 198, 199}) push(jb, s, 0);
  EXPECT_EQ(pop(jb, 0), "P197");
  EXPECT_EQ(pop(jb, 20), "P198");
  EXPECT_EQ(pop(jb, 40), "P199");
  for (std::uint16_t s : {200, 201, 202}) push(jb, s, (s - 197) * 20.0);
  ASSERT_EQ(jb.next_seq(), 200);
  ASSERT_EQ(jb.target(), 3u);
  push(jb, 205, 160);
  EXPECT_EQ(jb.next_seq(), 203);
  EXPECT_EQ(jb.buffered(), 1u);
  EXPECT_EQ(pop(jb, 160), "L");
  EXPECT_EQ(pop(jb, 180), "L");
  EXPECT_EQ(pop(jb, 200), "P205");

  // Buffering: next seq becomes the earliest packet still buffered, or the new one.
  JitterBuffer b1;
  for (std::uint16_t s : {200, 201, 202}) push(b1, s, 0);
  push(b1, 205, 1);
  EXPECT_EQ(b1.next_seq(), 205);
  EXPECT_EQ(b1.buffered(), 1u);
  JitterBuffer b2;
  push(b2, 200, 0);
  push(b2, 202, 1);
  push(b2, 204, 2);
  EXPECT_EQ(b2.next_seq(), 202);
  EXPECT_EQ(b2.buffered(), 2u);
}

TEST(Jitter, SequenceWrapIsAnOrdinaryStep) {
  JitterBuffer jb;
  std::vector<std::string> played;
  std::uint16_t seq = 65530;
  for (int i = 0; i < 14; ++i, ++seq) {
    push(jb, seq, i * 20.0);
    played.push_back(pop(jb, i * 20.0 + 10));
  }
  // The first pops wait for the buffer to fill, then every packet plays in order across the wrap.
  const std::vector<std::string> expected = {"N",      "N",  "P65530", "P65531", "P65532", "P65533", "P65534",
                                             "P65535", "P0", "P1",     "P2",     "P3",     "P4",     "P5"};
  EXPECT_EQ(played, expected);
  EXPECT_EQ(jb.phase(), JitterBuffer::Phase::Playing);
}

TEST(Jitter, StatisticalTargetFromTheDelayHistogram) {
  struct Case {
    const char* name;
    std::vector<double> extra_ms;  // lateness of packets 1..24; packet 0 is on time (the minimum)
    std::uint64_t target;
  };
  auto fill = [](std::initializer_list<std::pair<int, double>> runs) {
    std::vector<double> v;
    for (auto [n, ms] : runs) v.insert(v.end(), static_cast<std::size_t>(n), ms);
    return v;
  };
  const Case cases[] = {
      {"24 within 20 ms", fill({{23, 20}, {1, 100}}), 2},
      {"23 within 20 ms, 24 within 40", fill({{22, 20}, {1, 40}, {1, 100}}), 3},
      {"24 within 60 ms", fill({{22, 20}, {2, 60}}), 4},
      {"24 more than 140 ms late", fill({{24, 150}}), 8},
  };
  for (const auto& c : cases) {
    JitterBuffer jb;
    push(jb, 0, 0);
    for (std::size_t i = 0; i < c.extra_ms.size(); ++i) {
      const auto s = static_cast<std::uint16_t>(i + 1);
      EXPECT_EQ(jb.statistical_target(), 3u) << c.name << " before 25 delays";
      push(jb, s, s * 20.0 + c.extra_ms[i]);
    }
    EXPECT_EQ(jb.statistical_target(), c.target) << c.name;
  }
}

TEST(Jitter, PathJumpOfMoreThanTwoSecondsRestartsStatistics) {
  JitterBuffer jb;
  for (std::uint16_t s = 0; s < 30; ++s) push(jb, s, s * 20.0 + (s % 2 ? 70 : 0));
  EXPECT_GT(jb.statistical_target(), 3u);
  push(jb, 30, 30 * 20.0 + 2100);  // everything from here on is 2.1 s later
  EXPECT_EQ(jb.statistical_target(), 3u);
  for (std::uint16_t s = 31; s < 55; ++s) push(jb, s, s * 20.0 + 2100);
  EXPECT_EQ(jb.statistical_target(), 2u);  // 25 fresh, evenly spaced delays
}

// A steady talker: packet n is sent at n × 20 ms and arrives `late(n)` ms after that; the listener pops
// at n × 20 + 10 ms. Answers the pops in order.
struct Sim {
  JitterBuffer jb;
  std::vector<std::pair<double, std::uint16_t>> arrivals;  // (ms, seq)
  std::size_t next_arrival = 0;
  std::size_t size_small_every = 0;  // every so many packets is a small one

  explicit Sim(int packets, const std::function<double(int)>& late) {
    for (int n = 0; n < packets; ++n) arrivals.emplace_back(n * 20.0 + late(n), static_cast<std::uint16_t>(n));
    std::ranges::stable_sort(arrivals, {}, &std::pair<double, std::uint16_t>::first);
  }
  std::size_t size_of(std::uint16_t seq) const { return size_small_every && seq % size_small_every == 0 ? 20 : 100; }
  Pop step(int frame) {
    const double now = frame * 20.0 + 10;
    while (next_arrival < arrivals.size() && arrivals[next_arrival].first <= now) {
      const auto [ms, seq] = arrivals[next_arrival++];
      push(jb, seq, ms, size_of(seq));
    }
    return jb.pop(at_ms(now));
  }
};

TEST(Jitter, TwoSpikesHoldADeeperTargetThenShrinkSlowly) {
  const int first = 100, second = 130;
  Sim sim(1000, [&](int n) { return n == first || n == second ? 70.0 : 0.0; });
  int frame = 0;
  for (; frame <= second + 3 && sim.jb.held_target() != 5; ++frame) sim.step(frame);
  ASSERT_EQ(sim.jb.held_target(), 5u);
  const std::uint64_t spike_tick = sim.jb.tick() - 1;  // the push came before this step's pop
  EXPECT_EQ(sim.jb.wanted_depth(), 5u);
  // The buffer grows at once with fill frames until it plays at the held depth.
  const std::uint64_t before = sim.jb.target();
  ASSERT_LT(before, 5u);
  for (std::uint64_t i = before; i < 5; ++i) EXPECT_EQ(sim.step(frame++).kind, Kind::Fill);
  EXPECT_EQ(sim.jb.target(), 5u);
  EXPECT_NE(sim.step(frame++).kind, Kind::Fill);
  // The hold lasts 200 pops from the second spike.
  while (sim.jb.tick() + 1 < spike_tick + 200) {
    sim.step(frame++);
    ASSERT_EQ(sim.jb.wanted_depth(), 5u);
    ASSERT_EQ(sim.jb.target(), 5u);
  }
  sim.step(frame++);
  EXPECT_EQ(sim.jb.wanted_depth(), 2u);
  // Then each step down takes at least 150 pops.
  std::vector<std::uint64_t> steps;
  std::uint64_t last = sim.jb.target();
  const std::uint64_t since = sim.jb.tick();
  for (; frame < 1000 && sim.jb.target() > 2; ++frame) {
    sim.step(frame);
    if (sim.jb.target() != last) {
      steps.push_back(sim.jb.tick() - since);
      last = sim.jb.target();
    }
  }
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_GE(steps[0], 150u);
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i] - steps[i - 1], 150u);
}

// Pops from the moment the buffer starts to shrink until its target drops, and the sequence skipped.
std::pair<std::uint64_t, std::optional<std::uint16_t>> shrink_after(std::size_t small_every) {
  Sim sim(600, [](int) { return 0.0; });
  sim.size_small_every = small_every;
  std::optional<std::uint64_t> start;
  std::vector<std::uint16_t> played;
  for (int frame = 0; frame < 600; ++frame) {
    const Pop p = sim.step(frame);
    EXPECT_NE(p.kind, Kind::Lost) << frame;
    if (p.kind == Kind::Packet) played.push_back(seq_of(p.payload));
    if (!start && sim.jb.target() > sim.jb.wanted_depth()) start = sim.jb.tick();
    if (start && sim.jb.target() == sim.jb.wanted_depth()) {
      std::optional<std::uint16_t> skipped;
      for (std::size_t i = 1; i < played.size(); ++i) {
        if (played[i] != played[i - 1] + 1) skipped = static_cast<std::uint16_t>(played[i - 1] + 1);
      }
      if (!skipped && sim.jb.buffered() > 0) {
        // The dropped packet may be the one right after the last played.
        skipped = static_cast<std::uint16_t>(played.back() + 1);
      }
      return {sim.jb.tick() - *start + 1, skipped};
    }
  }
  return {0, std::nullopt};
}

TEST(Jitter, ShrinkDropsASmallPacketAfter150PopsOthersAfter200) {
  const auto [normal, normal_skipped] = shrink_after(0);
  EXPECT_EQ(normal, 200u);
  const auto [small, small_skipped] = shrink_after(10);
  EXPECT_GE(small, 150u);
  EXPECT_LT(small, 160u);
  ASSERT_TRUE(small_skipped);
  EXPECT_EQ(*small_skipped % 10, 0) << "the dropped packet is a small one";
}

TEST(Jitter, LatePacketInPlayingIsDroppedButCountsAsASpike) {
  // A late packet that missed its turn still records a spike: a second late one within 50 frames then
  // raises the held target.
  Sim sim(200, [](int n) { return n == 60 ? 150.0 : n == 80 ? 90.0 : 0.0; });
  std::vector<std::uint16_t> played;
  for (int frame = 0; frame < 85; ++frame) {
    const Pop p = sim.step(frame);
    if (p.kind == Kind::Packet) played.push_back(seq_of(p.payload));
  }
  EXPECT_EQ(std::ranges::count(played, 60), 0) << "too late to play";
  EXPECT_EQ(sim.jb.held_target(), 8u);  // the 150 ms spike: 7 frames (at most) + 1
}

}  // namespace
}  // namespace dovrin::jitter
