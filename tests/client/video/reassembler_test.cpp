/*
 * Feeds a Reassembler hand-made fragments at instants the test picks, then compares what poll
 * hands out: whole frames, requests for missing fragments, key-frame or refresh requests, and
 * acknowledgements. No test sleeps, because push and poll both take the time as an argument, so a
 * limit can be checked one millisecond early and again exactly when it falls due. push stores or
 * refuses fragments and updates the statistics; frames leave through poll. Tests of a running
 * stream start from Synced, whose delivered key frame lets the frames after it be delivered, while
 * a Reassembler built directly still waits for one.
 */
#include "client/video/reassemble/reassembler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "fragment_reader.h"
#include "proto/video.h"

namespace dovrin::video {
namespace {

using namespace std::chrono_literals;
using reassemble::Nack;
using testing::pattern;

constexpr std::uint8_t kKey = 1, kSets = 2, kResend = 4, kLtr = 8;
constexpr auto kInterval = 150ms;

// Pushes frame `frame` with a body of `len` bytes (pattern offset by the frame number), leaving out
// the fragments in `skip`.
void push_frame(Reassembler& r, std::uint16_t frame, std::size_t len, std::uint8_t flags, rt::Instant now,
                std::set<std::uint16_t> skip = {}) {
  const auto body = pattern(len, frame);
  // The count comes from the full body before anything is skipped, so the fragments that do arrive
  // still announce the missing ones. A body of 3000 bytes gives three fragments of 1180, 1180 and
  // 640 bytes.
  const auto frags = static_cast<std::uint16_t>(proto::video::fragment_count(len));
  for (std::uint16_t k = 0; k < frags; ++k) {
    if (!skip.contains(k)) r.push(frame, k, frags, flags, frame * 3000u, proto::video::fragment_data(body, k), now);
  }
}

void push_piece(Reassembler& r, std::uint16_t frame, std::uint16_t frag, std::uint16_t frags, std::uint8_t flags,
                rt::Instant now) {
  // The body is built at full size, so even a last fragment has 1180 bytes. Seed and timestamp
  // match those of push_frame, so a middle fragment made here fits into a frame that push_frame
  // left incomplete.
  const auto body = pattern(static_cast<std::size_t>(frags) * 1180, frame);
  r.push(frame, frag, frags, flags, frame * 3000u, proto::video::fragment_data(body, frag), now);
}

std::vector<std::uint16_t> numbers(const reassemble::Polled& p) {
  std::vector<std::uint16_t> v;
  for (const auto& f : p.frames) v.push_back(f.frame);
  return v;
}

// A reassembler made 10 s ago that has just delivered key frame `first` at `t0`.
struct Synced {
  // The order of these members matters: t0 is read from clock and r is built from t0, and members
  // are initialised in the order they are declared.
  rt::ManualClock clock;
  rt::Instant t0 = clock.now();
  // Requests are held back for a second after construction, so an age of 10 s lets a test see a
  // request as soon as a frame is lost.
  Reassembler r{t0 - 10s};
  explicit Synced(std::uint16_t first = 0) {
    push_frame(r, first, 3000, kKey, t0);
    // EXPECT is used because the fatal ASSERT macros return from the function and do not compile
    // in a constructor.
    EXPECT_EQ(numbers(r.poll(t0, kInterval)), std::vector<std::uint16_t>{first});
  }
};

TEST(VideoPacket, FromDatagramChecksTheFragmentHeader) {
  using proto::voice::PacketKind;
  struct Case {
    PacketKind kind;
    std::vector<std::uint8_t> payload;
    int expect;  // 0 nothing, 1 malformed, 2 packet
  };
  const Case cases[] = {
      {PacketKind::ScreenVideo, {0, 7, 0, 1, 0, 2, 3, 0, 42}, 2},
      {PacketKind::ScreenVideo, {0, 7, 0, 1, 0, 2, 3, 0}, 1},
      {PacketKind::ScreenVideo, {0, 7, 0, 1, 0, 2, 3, 1, 42}, 1},
      {PacketKind::CameraVideo, {0, 7, 0, 2, 0, 2, 3, 0, 42}, 1},
      {PacketKind::CameraVideo, {0, 7, 0, 1, 0, 2, 16, 0, 42}, 1},
      {PacketKind::Audio, {0, 7, 0, 1, 0, 2, 3, 0, 42}, 0},
      {PacketKind::KeepAlive, {}, 0},
  };
  for (const Case& c : cases) {
    proto::voice::Header h{.id = 9, .ts = 1234, .seq = 5, .kind = c.kind};
    // The result has two layers: an error for a malformed video payload, and an empty optional for
    // a packet that is not video at all. In the table, the malformed rows have no body byte, a
    // non-zero eighth byte, fragment 2 of 2, and flag 16, which lies outside the four flag bits.
    const auto got = VideoPacket::from_datagram(h, c.payload);
    SCOPED_TRACE(c.expect);
    if (c.expect == 1) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->has_value(), c.expect == 2);
  }
  proto::voice::Header h{.id = 9, .ts = 1234, .seq = 5, .kind = PacketKind::CameraVideo};
  // The 16-bit fields are big-endian: frame 65535, fragment 1 of 2. Then come flags 11, which is 1
  // + 2 + 8, a zero byte and the one-byte body.
  const std::vector<std::uint8_t> payload{0xFF, 0xFF, 0, 1, 0, 2, 11, 0, 42};
  const auto p = VideoPacket::from_datagram(h, payload);
  ASSERT_TRUE(p && *p);
  EXPECT_EQ(**p, (VideoPacket{9, 1234, proto::control::Stream::Camera, 65535, 1, 2, 11, {42}}));
}

// A body of 4 MiB is 4,194,304 bytes, or 3554.5 pieces of 1180, which makes 3555 the highest
// fragment count. Every piece but the last must be exactly 1180 bytes long; the last may have 1 to
// 1180.
TEST(Reassembler, RefusesBadFragmentSizesAndCounts) {
  rt::ManualClock clock;
  Reassembler r(clock.now());
  const std::vector<std::uint8_t> full(1180, 1), short_piece(1179, 1), one(1, 1);
  r.push(0, 0, 3556, kKey, 0, full, clock.now());      // more than a 4 MiB body
  r.push(1, 0, 2, kKey, 0, short_piece, clock.now());  // non-last piece of 1,179
  EXPECT_EQ(r.stats().rejected, 2u);
  r.push(2, 3554, 3555, kKey, 0, one, clock.now());       // 3,555 fragments are accepted
  r.push(3, 1, 2, kKey, 0, full, clock.now());            // a last piece of 1,180
  r.push(4, 1, 2, kKey, 0, one, clock.now());             // and of 1
  r.push(4, 0, 2, kKey | kResend, 0, full, clock.now());  // the resend bit does not matter
  EXPECT_EQ(r.stats().rejected, 2u);
  r.push(4, 0, 2, kKey, 0, full, clock.now());  // second copy
  EXPECT_EQ(r.stats().duplicates, 1u);
  // Frame 3 holds only fragment 1 so far, so these three pushes of fragment 0 cannot count as
  // duplicates; each is refused for its disagreement alone.
  r.push(3, 0, 3, kKey, 0, full, clock.now());  // disagrees with the stored fragment count
  r.push(3, 0, 2, kKey, 7, full, clock.now());  // or timestamp
  r.push(3, 0, 2, 0, 0, full, clock.now());     // or flags
  EXPECT_EQ(r.stats().rejected, 5u);
  // Each of the ten pushes counts as a packet, including the five refused ones and the duplicate.
  EXPECT_EQ(r.stats().packets, 10u);
}

TEST(Reassembler, DeliversInOrderAcrossTheWrap) {
  Synced s(65534);
  // Frame 0 arrives before 65535, and a plain comparison of the numbers would also put it first.
  // Order has to follow the distance modulo 65536 from the delivered 65534.
  push_frame(s.r, 0, 10, 0, s.t0);
  push_frame(s.r, 65535, 2000, 0, s.t0);
  push_frame(s.r, 1, 10, kSets, s.t0 + 1ms, {});
  const auto p = s.r.poll(s.t0 + 1ms, kInterval);
  // Frame 1's body of 10 bytes with flag 2: prefix length 0x0001... is read from the pattern.
  EXPECT_EQ(numbers(p), (std::vector<std::uint16_t>{65535, 0}));
  EXPECT_EQ(s.r.stats().rejected, 1u);  // frame 1's prefix claims more than the body holds
  ASSERT_EQ(p.frames.size(), 2u);
  EXPECT_EQ(p.frames[0].data, pattern(2000, 65535));
  EXPECT_FALSE(p.frames[0].parameter_sets);
}

TEST(Reassembler, ParameterSetPrefixIsSplitOrTheFrameIsDropped) {
  struct Case {
    std::vector<std::uint8_t> body;
    bool ok;
  };
  const Case cases[] = {
      {{0, 2, 9, 9, 1, 2, 3}, true},
      {{0, 0, 5}, true},      // empty parameter sets
      {{0}, false},           // shorter than the prefix
      {{0, 2, 9, 9}, false},  // no access unit after the prefix
      {{0, 9, 1, 2}, false},  // prefix longer than the body
  };
  for (const Case& c : cases) {
    Synced s;
    s.r.push(1, 0, 1, kSets, 0, c.body, s.t0);
    const auto p = s.r.poll(s.t0, kInterval);
    if (c.ok) {
      ASSERT_EQ(p.frames.size(), 1u);
      // The shift binds tighter than the bitwise or, so this reads a big-endian length: {0, 2, 9,
      // 9, 1, 2, 3} gives 2, splitting the body into sets {9, 9} and data {1, 2, 3}. With length 0
      // the sets are present but empty, which differs from a frame without the flag, where the
      // optional has no value.
      const std::size_t len = c.body[0] << 8 | c.body[1];
      EXPECT_EQ(p.frames[0].parameter_sets, std::vector<std::uint8_t>(c.body.begin() + 2, c.body.begin() + 2 + len));
      EXPECT_EQ(p.frames[0].data, std::vector<std::uint8_t>(c.body.begin() + 2 + len, c.body.end()));
      EXPECT_FALSE(s.r.waiting());
    } else {
      EXPECT_TRUE(p.frames.empty());
      EXPECT_TRUE(s.r.waiting());
      // A bad prefix makes the stream wait but leaves it synced, unlike refuse_frame or a long
      // forward jump.
      EXPECT_TRUE(s.r.synced());
      EXPECT_EQ(s.r.stats().rejected, 1u);
      EXPECT_EQ(s.r.stats().discarded, 1u);
    }
  }
}

TEST(Reassembler, ForwardJumpOver30FramesStartsOver) {
  Synced s;
  push_frame(s.r, 1, 10, 0, s.t0, {});
  push_frame(s.r, 2, 3000, 0, s.t0, {1});
  push_frame(s.r, 32, 10, 0, s.t0);  // 30 ahead of 2: kept, 29 gaps
  // Frames 1, 2 and 32 plus the gaps 3 to 31 make 32, so a frame known only by its absence takes a
  // place in the store too.
  EXPECT_EQ(s.r.frames_stored(), 32u);
  EXPECT_FALSE(s.r.waiting());
  push_frame(s.r, 63, 10, 0, s.t0);  // 31 ahead of 32: everything goes
  EXPECT_EQ(s.r.frames_stored(), 1u);
  EXPECT_EQ(s.r.stats().discarded, 32u);
  EXPECT_TRUE(s.r.waiting());
  EXPECT_FALSE(s.r.synced());
  EXPECT_TRUE(s.r.poll(s.t0, kInterval).frames.empty());
  push_frame(s.r, 1, 10, 0, s.t0);  // far behind, but nothing is delivered any more so it is stored
  push_frame(s.r, 64, 10, kKey, s.t0);
  EXPECT_EQ(numbers(s.r.poll(s.t0, kInterval)), std::vector<std::uint16_t>{64});
  // Frame 64 has been delivered by now, so there is again a position to be behind, and 63 is late
  // instead of stored.
  push_frame(s.r, 63, 10, 0, s.t0);
  EXPECT_EQ(s.r.stats().late, 1u);
}

TEST(Reassembler, MissingFragmentIsAskedForTwiceThenTheFrameIsGivenUp) {
  Synced s;
  auto t = s.t0 + 10s;  // the stream has been delivering for a while
  push_piece(s.r, 1, 0, 3, 0, t);
  EXPECT_TRUE(s.r.poll(t + 100ms, kInterval).nacks.empty());  // 1 and 2 are not missing yet
  // A fragment counts as missing only once a later one has arrived, so the clock for fragment 1
  // starts here. The first request follows 25 ms later at 125 ms, the second one interval after it
  // at 275 ms, and the frame is given up at 425 ms.
  push_piece(s.r, 1, 2, 3, 0, t + 100ms);                     // now 1 is
  EXPECT_TRUE(s.r.poll(t + 124ms, kInterval).nacks.empty());
  EXPECT_EQ(s.r.poll(t + 125ms, kInterval).nacks, (std::vector<Nack>{{1, {1}}}));
  EXPECT_TRUE(s.r.poll(t + 274ms, kInterval).nacks.empty());
  EXPECT_EQ(s.r.poll(t + 275ms, kInterval).nacks, (std::vector<Nack>{{1, {1}}}));
  EXPECT_TRUE(s.r.poll(t + 424ms, kInterval).nacks.empty());
  EXPECT_FALSE(s.r.waiting());
  // The second request is one interval old: give up, and ask at once (the last request is long past).
  const auto p = s.r.poll(t + 425ms, kInterval);
  EXPECT_TRUE(s.r.waiting());
  EXPECT_EQ(s.r.stats().discarded, 1u);
  EXPECT_EQ(s.r.stats().nacked, 2u);
  EXPECT_TRUE(p.keyframe || p.ltr_refresh);
  // Key-frame requests are at least a second apart: the one made at 425 ms holds back the next
  // until 1425 ms.
  EXPECT_FALSE(s.r.poll(t + 1424ms, kInterval).keyframe);
  EXPECT_TRUE(s.r.poll(t + 1425ms, kInterval).keyframe);
  // The late copy of the given-up frame counts as late, not as repaired.
  push_piece(s.r, 1, 1, 3, kResend, t + 1500ms);
  EXPECT_EQ(s.r.stats().late, 1u);
  EXPECT_EQ(s.r.stats().repaired, 0u);
}

TEST(Reassembler, RepairedFragmentCompletesTheFrame) {
  Synced s;
  // 5000 bytes make five fragments; since 3 and 4 arrive right after the hole, fragment 2 is
  // missing from t0 on.
  push_frame(s.r, 1, 5000, 0, s.t0, {2});
  EXPECT_EQ(s.r.poll(s.t0 + 25ms, kInterval).nacks, (std::vector<Nack>{{1, {2}}}));
  // The resend bit is left out when flags are compared with the stored ones, and it is what makes
  // this fragment count as repaired.
  push_piece(s.r, 1, 2, 5, kResend, s.t0 + 40ms);
  const auto p = s.r.poll(s.t0 + 41ms, kInterval);
  EXPECT_EQ(numbers(p), std::vector<std::uint16_t>{1});
  EXPECT_EQ(p.frames[0].data, pattern(5000, 1));
  EXPECT_EQ(s.r.stats().repaired, 1u);
}

TEST(Reassembler, GapFramesAreAskedForByFragmentZero) {
  Synced s;
  push_frame(s.r, 3, 10, 0, s.t0);  // 1 and 2 skipped
  // Nothing has arrived of frames 1 and 2, so their fragment counts are unknown and fragment 0 is
  // the one that can be named.
  EXPECT_EQ(s.r.poll(s.t0 + 25ms, kInterval).nacks, (std::vector<Nack>{{1, {0}}, {2, {0}}}));
  EXPECT_EQ(s.r.poll(s.t0 + 175ms, kInterval).nacks, (std::vector<Nack>{{1, {0}}, {2, {0}}}));
  // Only 125 ms have passed since the second request, so no further step is due yet. The total of
  // 4 is two frames asked for twice.
  EXPECT_TRUE(s.r.poll(s.t0 + 300ms, kInterval).nacks.empty());
  EXPECT_EQ(s.r.stats().nacked, 4u);
}

TEST(Reassembler, LongNackListsAreCutInto64) {
  Synced s;
  std::set<std::uint16_t> skip;
  for (std::uint16_t k = 0; k < 100; ++k) skip.insert(k);
  // The body fills exactly 101 fragments and only number 100 arrives, which makes 0 to 99 missing
  // at once: 64 in the first list and 36 in the second.
  push_frame(s.r, 1, 101 * 1180, 0, s.t0, skip);
  const auto p = s.r.poll(s.t0 + 25ms, kInterval);
  ASSERT_EQ(p.nacks.size(), 2u);
  EXPECT_EQ(p.nacks[0].frags.size(), 64u);
  EXPECT_EQ(p.nacks[1].frags.size(), 36u);
  EXPECT_EQ(p.nacks[1].frags.back(), 99);
}

TEST(Reassembler, FreshStreamWaitsForAKeyFrameAndAsksOnceASecond) {
  rt::ManualClock clock;
  const auto t = clock.now();
  Reassembler r(t);
  push_frame(r, 5, 10, 0, t);
  // A long-term reference is no starting point for a stream that has never delivered anything, so
  // this frame waits and is discarded like 5 and 7.
  push_frame(r, 6, 10, kLtr, t);
  EXPECT_TRUE(r.poll(t + 999ms, kInterval).frames.empty());
  const auto first = r.poll(t + 1s, kInterval);
  EXPECT_TRUE(first.keyframe);
  EXPECT_FALSE(first.ltr_refresh);
  EXPECT_TRUE(first.nacks.empty());
  EXPECT_FALSE(r.poll(t + 1999ms, kInterval).keyframe);
  EXPECT_TRUE(r.poll(t + 2s, kInterval).keyframe);
  push_frame(r, 7, 10, 0, t + 2s);
  push_frame(r, 8, 10, kKey, t + 2s);
  push_frame(r, 9, 10, 0, t + 2s);
  const auto p = r.poll(t + 2s, kInterval);
  EXPECT_EQ(numbers(p), (std::vector<std::uint16_t>{8, 9}));
  EXPECT_TRUE(p.frames[0].key);
  EXPECT_EQ(r.stats().discarded, 3u);  // 5, 6 and 7
  EXPECT_EQ(r.stats().requests, 2u);
}

TEST(Reassembler, CompleteKeyFrameBehindAnIncompleteHeadSkipsIt) {
  Synced s;
  push_frame(s.r, 1, 3000, 0, s.t0, {0});
  push_frame(s.r, 2, 10, kKey, s.t0);
  // Only 1 ms has passed, so no request or time limit is involved: a complete key frame needs
  // nothing from the frames before it.
  EXPECT_EQ(numbers(s.r.poll(s.t0 + 1ms, kInterval)), std::vector<std::uint16_t>{2});
  EXPECT_EQ(s.r.stats().discarded, 1u);
}

TEST(Reassembler, RestartsAtALongTermReferenceOnlyWhenItWasDecodingWell) {
  for (const bool recent : {true, false}) {
    SCOPED_TRACE(recent);
    Synced s;
    const auto t = s.t0;
    push_frame(s.r, 1, 10, 0, t);
    EXPECT_EQ(s.r.poll(t, kInterval).ack, 0);  // acknowledges key frame 0, delivers 1
    const auto base = recent ? t : t + 2s;     // the last delivery is 0 or 2 s old at the loss
    push_frame(s.r, 2, 3000, 0, base, {1});
    push_frame(s.r, 3, 10, kLtr, base);
    // This poll is the first since the loss, so at most one request for the fragment has gone out
    // by the next one. Giving up at 500 ms therefore comes from the age of the frame, not from two
    // unanswered requests.
    EXPECT_TRUE(s.r.poll(base + 499ms, kInterval).frames.empty());
    const auto p = s.r.poll(base + 500ms, kInterval);
    if (recent) {
      EXPECT_EQ(numbers(p), std::vector<std::uint16_t>{3});
      EXPECT_EQ(s.r.stats().ltr_recoveries, 1u);
      EXPECT_FALSE(s.r.waiting());
      EXPECT_FALSE(p.keyframe || p.ltr_refresh);
    } else {
      EXPECT_TRUE(p.frames.empty());
      EXPECT_TRUE(s.r.waiting());
      // The last delivery is 2.5 s old here, so the stored frame 3 is passed over and a key frame
      // is requested instead.
      EXPECT_TRUE(p.keyframe);
      EXPECT_EQ(s.r.stats().ltr_recoveries, 0u);
    }
  }
}

TEST(Reassembler, AsksForARefreshWhenALongTermReferenceCouldServe) {
  Synced s;
  const auto t = s.t0;
  EXPECT_EQ(s.r.poll(t + 1ms, kInterval).ack, 0);
  push_frame(s.r, 2, 10, 0, t + 2ms);  // frame 1 never comes
  const auto p = s.r.poll(t + 502ms, kInterval);
  EXPECT_TRUE(p.ltr_refresh);
  EXPECT_FALSE(p.keyframe);
  EXPECT_EQ(s.r.stats().ltr_requests, 1u);
  // 1.5 s after the last delivery it is a key frame again.
  const auto later = s.r.poll(t + 1502ms, kInterval);
  EXPECT_TRUE(later.keyframe);
  // Refresh and key-frame requests share this counter and the one-second spacing: one at 502 ms,
  // the other at 1502 ms.
  EXPECT_EQ(s.r.stats().requests, 2u);
}

TEST(Reassembler, AcknowledgesAtMostEvery250msAndOnlyChanges) {
  Synced s;
  const auto t = s.t0;
  EXPECT_EQ(s.r.poll(t, kInterval).ack, 0);
  push_frame(s.r, 1, 10, 0, t);
  // The acknowledgement is an optional, so this checks that there is none, which is different from
  // acknowledging frame 0. The 250 ms run from the acknowledgement at t, not from the delivery of
  // frame 1.
  EXPECT_FALSE(s.r.poll(t + 1ms, kInterval).ack);  // delivers 1
  EXPECT_FALSE(s.r.poll(t + 249ms, kInterval).ack);
  EXPECT_EQ(s.r.poll(t + 250ms, kInterval).ack, 1);
  EXPECT_FALSE(s.r.poll(t + 900ms, kInterval).ack);  // nothing new
  Reassembler fresh(t);
  push_frame(fresh, 0, 10, kLtr, t);
  EXPECT_FALSE(fresh.poll(t, kInterval).ack);  // never synced
}

TEST(Reassembler, StoredBytesAndFramesStayBounded) {
  {
    Synced s;
    // Leaving out the last fragment keeps each frame incomplete, so its 2999 × 1180 = 3,538,820
    // bytes stay in the store.
    std::set<std::uint16_t> skip{2999};
    push_frame(s.r, 1, 3000 * 1180, 0, s.t0, skip);
    EXPECT_FALSE(s.r.waiting());
    push_frame(s.r, 2, 3000 * 1180, 0, s.t0, skip);  // 2 x 3.54 MB > 6 MiB: frame 1 goes
    EXPECT_LE(s.r.bytes(), reassemble::kMaxBytes);
    EXPECT_EQ(s.r.frames_stored(), 1u);
    EXPECT_TRUE(s.r.waiting());
    EXPECT_EQ(s.r.stats().discarded, 1u);
  }
  {
    Synced s;
    // Each frame is one ahead of the previous, so the rule about forward jumps stays out of play
    // and only the limit of 120 frames removes frame 1.
    for (std::uint16_t f = 1; f <= 121; ++f) push_frame(s.r, f, 3000, 0, s.t0, {0});
    EXPECT_EQ(s.r.frames_stored(), 120u);
    EXPECT_TRUE(s.r.waiting());
  }
}

TEST(Reassembler, AFragmentOfAFrameAlreadyGivenUpIsLateAndTheFrameCountsOnce) {
  struct Case {
    const char* name;
    // Leaves frame 1 given up, its second fragment still to come.
    void (*give_up)(Synced& s);
  };
  const Case cases[] = {
      {"discarded while waiting for a key frame",
       [](Synced& s) {
         s.r.refuse_frame();
         push_piece(s.r, 1, 0, 2, 0, s.t0);
         // Frame 1 is 600 ms old at this poll, past the 500 ms an incomplete frame is kept, so it
         // is discarded and nothing remains stored.
         s.r.poll(s.t0 + 600ms, kInterval);
       }},
      {"evicted by the frame limit",
       [](Synced& s) {
         push_piece(s.r, 1, 0, 2, 0, s.t0);
         for (std::uint16_t f = 2; f <= 121; ++f) push_piece(s.r, f, 0, 2, 0, s.t0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Synced s;
    c.give_up(s);
    ASSERT_EQ(s.r.stats().discarded, 1u);
    const auto stored = s.r.frames_stored();
    push_piece(s.r, 1, 1, 2, kResend, s.t0 + 700ms);
    EXPECT_EQ(s.r.stats().late, 1u);
    EXPECT_EQ(s.r.frames_stored(), stored);
    // By now the frames still stored are 1300 ms old and are discarded as well: none in the first
    // case, 120 in the second. A second count of frame 1 would show up in this sum.
    s.r.poll(s.t0 + 1300ms, kInterval);
    EXPECT_EQ(s.r.stats().discarded, 1u + stored) << "frame 1 is not given up twice";
  }
}

TEST(Reassembler, RefusedFrameMakesTheStreamWaitForAKeyFrame) {
  Synced s;
  const auto before = s.r.stats();
  s.r.refuse_frame();
  EXPECT_TRUE(s.r.waiting());
  EXPECT_FALSE(s.r.synced());
  // The refused frame was handed on: it stays in `delivered` and is no discarded frame as well.
  EXPECT_EQ(s.r.stats(), before);
  // Complete and marked as a long-term reference, this frame still does not end the wait, because
  // refusing a frame also ends the synced state.
  push_frame(s.r, 1, 10, kLtr, s.t0);
  const auto p = s.r.poll(s.t0 + 1s, kInterval);
  EXPECT_TRUE(p.frames.empty());
  EXPECT_TRUE(p.keyframe);
}

}  // namespace
}  // namespace dovrin::video
