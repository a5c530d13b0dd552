// Pairing the speaker's blocks with the microphone's: one fixed offset however the callbacks come,
// the newest speaker block at the anchor, waiting and giving up, and pairing again.

#include "client/audio/echo/echo_aligner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace dovrin::audio {
namespace {

constexpr std::size_t kAlignerBlock = EchoAligner::kBlock;
using Block = std::array<float, kAlignerBlock>;

// A block whose samples count on from `first` (exact in float below 2^24).
Block aligner_ramp(std::size_t first) {
  Block block;
  for (std::size_t i = 0; i < kAlignerBlock; ++i) block[i] = static_cast<float>(first + i);
  return block;
}

// Feeds the aligner a far ramp and near blocks numbered by their first sample (also given as when they
// were taken, which every block must carry out with it), and records, for each pair, the far sample
// met by the first near sample (-1 for a silent partner).
struct Feeder {
  EchoAligner aligner;
  std::size_t far_at = 0;                    // next far sample
  std::size_t near_at = 0;                   // next near block's first sample
  std::vector<std::pair<long, long>> pairs;  // (near first sample, far first sample)

  void far(std::size_t samples) {
    std::vector<float> chunk(samples);
    for (float& s : chunk) s = static_cast<float>(far_at++);
    aligner.add_far(chunk);
    drain();
  }
  void near() {
    aligner.add_near(aligner_ramp(near_at), static_cast<std::int64_t>(near_at));
    near_at += kAlignerBlock;
    drain();
  }
  void drain() {
    Block f{}, n{};
    while (aligner.next(f, n)) {
      EXPECT_EQ(aligner.taken(), static_cast<std::int64_t>(n[0])) << "the block keeps when it was taken";
      EXPECT_EQ(f[kAlignerBlock - 1] - f[0],
                f[0] == 0.0f && f[kAlignerBlock - 1] == 0.0f ? 0.0f : static_cast<float>(kAlignerBlock - 1))
          << "a far block is one piece of the stream";
      pairs.emplace_back(static_cast<long>(n[0]), f[kAlignerBlock - 1] == 0.0f ? -1L : static_cast<long>(f[0]));
    }
  }
};

TEST(EchoAligner, KeepsOneOffsetHoweverLateAndBurstyTheCallbacksCome) {
  // The speaker is asked for 20 ms ahead in uneven pieces; then callbacks stall for up to 90 ms and
  // come back with every microphone block first, or every speaker refill first.
  std::mt19937 random(3);
  for (const bool near_first : {true, false}) {
    Feeder feed;
    feed.far(2 * kAlignerBlock);
    std::size_t far_due = 2 * kAlignerBlock;  // far samples the device has asked for so far
    std::size_t ticks = 0;
    while (ticks < 2000) {
      const std::size_t stall = ticks > 0 && random() % 10 == 0 ? 1 + random() % 9 : 1;
      ticks += stall;
      const auto refill = [&] {
        far_due += stall * kAlignerBlock;
        while (feed.far_at < far_due) feed.far(std::min<std::size_t>(far_due - feed.far_at, 100 + random() % 700));
      };
      if (!near_first) refill();
      for (std::size_t i = 0; i < stall; ++i) feed.near();
      if (near_first) refill();
    }
    ASSERT_EQ(feed.pairs.size(), ticks);
    // The first microphone block meets the newest speaker block (the second of the first two, or the
    // third when the first refill came before it), and every later one the block as far on.
    const long offset = static_cast<long>(near_first ? kAlignerBlock : 2 * kAlignerBlock);
    for (std::size_t i = 0; i < feed.pairs.size(); ++i) {
      ASSERT_EQ(feed.pairs[i].second - feed.pairs[i].first, offset)
          << "block " << i << (near_first ? " near first" : "");
    }
    EXPECT_EQ(feed.aligner.anchors(), 1u);
    EXPECT_EQ(feed.aligner.unpaired(), 0u);
  }
}

TEST(EchoAligner, WaitsForTheSpeakerWithinLimitsAndPairsAgain) {
  Feeder feed;
  // No speaker yet: microphone blocks go on at once with a silent partner.
  feed.near();
  feed.near();
  EXPECT_EQ(feed.pairs, (std::vector<std::pair<long, long>>{{0, -1}, {480, -1}}));
  EXPECT_EQ(feed.aligner.unpaired(), 2u);

  // Speaker audio: the next microphone block anchors on the newest block of it; older audio is dropped.
  feed.far(5 * kAlignerBlock + 100);
  feed.near();
  EXPECT_EQ(feed.pairs.back(), std::make_pair(960L, static_cast<long>(4 * kAlignerBlock + 100)));
  EXPECT_EQ(feed.aligner.far_held(), 0u);

  // The speaker stalls: blocks wait, up to the limit; one more releases them all with silent partners.
  for (std::size_t i = 0; i < EchoAligner::kMaxWaitBlocks; ++i) feed.near();
  EXPECT_EQ(feed.aligner.waiting(), EchoAligner::kMaxWaitBlocks);
  EXPECT_EQ(feed.pairs.size(), 3u);
  feed.near();
  EXPECT_EQ(feed.aligner.waiting(), 0u);
  EXPECT_EQ(feed.pairs.size(), 3u + EchoAligner::kMaxWaitBlocks + 1);
  EXPECT_EQ(feed.pairs.back().second, -1);

  // The speaker is back: paired afresh on its newest block.
  feed.far(kAlignerBlock);
  feed.near();
  EXPECT_EQ(feed.pairs.back().second, static_cast<long>(feed.far_at - kAlignerBlock));
  EXPECT_EQ(feed.aligner.anchors(), 2u);

  // The microphone stops while the speaker plays on: past the limit the pairing is made again.
  feed.far(EchoAligner::kMaxFarBlocks * kAlignerBlock + 1);
  feed.near();
  EXPECT_EQ(feed.pairs.back().second, static_cast<long>(feed.far_at - kAlignerBlock));
  EXPECT_EQ(feed.aligner.anchors(), 3u);

  // A reset forgets both sides.
  feed.far(kAlignerBlock);
  feed.aligner.add_near(aligner_ramp(0));
  feed.aligner.reset();
  EXPECT_EQ(feed.aligner.waiting(), 0u);
  EXPECT_EQ(feed.aligner.far_held(), 0u);
}

// After a stall the sound server hands the microphone's backlog over in pieces while the speaker's
// catch-up comes in one refill. Blocks of the backlog that came after that refill were paired afresh
// with the speaker's newest block, and every block behind them then waited for speaker audio that
// comes only in real time: the microphone ran that much later for good. A wait that never falls back
// within half a second is let go (those blocks meet a silent partner), so that the microphone is back
// on time and pairs on from there.
TEST(EchoAligner, ABacklogLeftWaitingAfterAStallIsLetGo) {
  for (const std::size_t behind : {3u, 8u}) {
    Feeder feed;
    feed.far(2 * kAlignerBlock);
    const auto steady = [&](std::size_t blocks) {
      for (std::size_t i = 0; i < blocks; ++i) {
        feed.near();
        feed.far(kAlignerBlock);
      }
    };
    steady(100);
    // 300 ms stall: the first blocks of the backlog end the pairing (one meets the speaker block held
    // ahead, the next eleven wait too long), the speaker catches up, and `behind` more blocks of the
    // backlog follow before the microphone is back to real time.
    for (std::size_t i = 0; i < EchoAligner::kMaxWaitBlocks + 2; ++i) feed.near();
    ASSERT_EQ(feed.aligner.waiting(), 0u);
    feed.far(30 * kAlignerBlock);
    for (std::size_t i = 0; i < behind; ++i) feed.near();
    const std::size_t waiting_after_stall = feed.aligner.waiting();
    EXPECT_EQ(waiting_after_stall, behind - 1) << "the fault this guards against shows";
    steady(200);
    // Once let go, the wait is what a speaker refill ahead of the microphone leaves: none here.
    EXPECT_EQ(feed.aligner.waiting(), 0u) << behind;
    EXPECT_EQ(feed.aligner.released(), behind - 1);
    std::size_t most = 0;
    for (std::size_t i = 0; i < 100; ++i) {
      feed.near();
      most = std::max(most, feed.aligner.waiting());
      feed.far(kAlignerBlock);
    }
    EXPECT_LE(most, 1u) << behind;
    // Every block came out once, in order.
    ASSERT_EQ(feed.pairs.size(), feed.near_at / kAlignerBlock);
    for (std::size_t i = 0; i < feed.pairs.size(); ++i)
      EXPECT_EQ(feed.pairs[i].first, static_cast<long>(i * kAlignerBlock));
  }
}

// A speaker that keeps a refill or two ahead, or a microphone that comes just before each refill,
// is the ordinary case: its wait of a block is never let go, and the offset stays the one anchored.
TEST(EchoAligner, AnOrdinaryWaitOfABlockKeepsThePairing) {
  Feeder feed;
  feed.far(kAlignerBlock);
  feed.near();
  for (int i = 0; i < 1000; ++i) {
    feed.near();
    feed.far(kAlignerBlock);
  }
  EXPECT_EQ(feed.aligner.anchors(), 1u);
  EXPECT_EQ(feed.aligner.unpaired(), 0u);
  for (const auto& [near, far] : feed.pairs) EXPECT_EQ(far - near, 0L);
}

}  // namespace
}  // namespace dovrin::audio
