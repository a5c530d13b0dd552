/*
 * Pushes frames into a VideoSender and reads back the fragments its polls write, to pin down how
 * frames are cut, flagged, paced, discarded and resent. Time comes from a manual clock or from
 * instants passed to the calls, so limits are hit to the microsecond without sleeping. The tests
 * for Outgoing then put a screen and a camera sender under one shared deadline. Expected sizes
 * count 8 header bytes on top of each piece, so a full 1180-byte piece costs 1188.
 */
#include "client/video/send/video_sender.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <tuple>

#include "client/video/send/outgoing.h"
#include "fragment_reader.h"
#include "runtime/clock.h"

namespace dovrin::video {
namespace {

using namespace std::chrono_literals;
using testing::pattern;
using testing::read_fragment;
using testing::WrittenFragment;

// Both helpers write into the one buffer, so the bytes of a datagram last only until the next
// poll.
struct Rig {
  rt::ManualClock clock;
  std::array<std::uint8_t, kMaxVideoPayload> buffer{};

  // Polls once at `at`; the fragment written, if any.
  std::optional<WrittenFragment> poll(VideoSender& s, rt::Instant at) {
    const auto d = s.poll(at, buffer);
    if (!d) return std::nullopt;
    return read_fragment(std::span(buffer).first(d->len));
  }
  // Everything queued, each fragment polled at its pacing deadline.
  std::vector<WrittenFragment> drain(VideoSender& s) {
    std::vector<WrittenFragment> out;
    while (true) {
      // Polling at the later of the clock and the sender's deadline keeps pacing from ending the
      // loop early: an empty poll means nothing is left to send. The clock itself does not move.
      const auto f = poll(s, std::max(clock.now(), s.next_at().value_or(clock.now())));
      if (!f) return out;
      out.push_back(*f);
    }
  }
};

TEST(VideoSender, BodiesAreCutInto1180BytePiecesUpTo4MiB) {
  struct Case {
    std::size_t au;
    std::optional<std::size_t> sets;
    std::size_t frags;  // 0: refused
    std::string error;
  };
  // The largest body needs 4,194,304 / 1180 = 3554.5, so 3555 pieces. Sets and their two-byte
  // length count towards the limit: 12 bytes less leaves room for 2 + 10, 11 bytes less is one
  // byte over. Sets of 65,536 bytes are refused on their own account, since two bytes count no
  // higher than 65,535.
  const Case cases[] = {
      {1180, {}, 1, ""},
      {1181, {}, 2, ""},
      {kMaxFrameBody, {}, 3555, ""},
      {kMaxFrameBody + 1, {}, 0, "frame too large: 4194305 bytes"},
      {1, 65'535, 56, ""},  // 2 + 65,535 + 1 bytes
      {1, 65'536, 0, "frame too large: 65536 bytes"},
      {kMaxFrameBody - 12, 10, 3555, ""},  // exactly 4 MiB with the prefix
      {kMaxFrameBody - 11, 10, 0, "frame too large: 4194305 bytes"},
      {0, {}, 0, "empty frame"},
      {0, 20, 0, "empty frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.au << " + " << c.sets.value_or(0));
    Rig rig;
    // At 1e9 bytes per second even 3555 datagrams take only about 4.2 ms, so pacing plays no part.
    VideoSender s(1e9);
    const auto au = pattern(c.au);
    const auto sets = pattern(c.sets.value_or(0), 7);
    std::optional<std::span<const std::uint8_t>> sets_arg;
    if (c.sets) sets_arg = std::span<const std::uint8_t>(sets);
    const auto pushed = s.push_frame_ltr(au, sets_arg, false, false, 90, rig.clock.now());
    if (c.frags == 0) {
      ASSERT_FALSE(pushed);
      EXPECT_EQ(pushed.error().message(), c.error);
      EXPECT_EQ(s.stats(), SenderStats{});
      EXPECT_FALSE(s.has_queued());
      EXPECT_EQ(s.backlog(), 0u);
      continue;
    }
    ASSERT_TRUE(pushed);
    const auto sent = rig.drain(s);
    ASSERT_EQ(sent.size(), c.frags);
    std::vector<std::uint8_t> body;
    for (std::size_t k = 0; k < sent.size(); ++k) {
      EXPECT_EQ(sent[k].frag, k);
      EXPECT_EQ(sent[k].frags, c.frags);
      if (k + 1 < sent.size()) {
        EXPECT_EQ(sent[k].piece.size(), 1180u);
      }
      body.insert(body.end(), sent[k].piece.begin(), sent[k].piece.end());
    }
    std::vector<std::uint8_t> expected;
    if (c.sets) {
      // With parameter sets the body opens with their length, high byte first, then the sets, then
      // the au bytes.
      expected = {static_cast<std::uint8_t>(*c.sets >> 8), static_cast<std::uint8_t>(*c.sets)};
      expected.insert(expected.end(), sets.begin(), sets.end());
    }
    expected.insert(expected.end(), au.begin(), au.end());
    EXPECT_EQ(body, expected);
  }
}

// Flag bits seen here are 1 for a key frame, 2 for parameter sets and 8 for a refresh. A key frame
// suppresses the 8, so all three inputs give 1 + 2 = 3, while ltr with sets gives 8 + 2 = 10.
TEST(VideoSender, FlagsNeverCombineKeyFrameWithRefresh) {
  // key, ltr, parameter sets -> flags of the first send
  const std::tuple<bool, bool, bool, std::uint8_t> cases[] = {
      {true, true, false, 1},  {true, true, true, 3},   {true, false, true, 3},
      {false, true, false, 8}, {false, true, true, 10}, {false, false, false, 0},
  };
  for (const auto& [key, ltr, sets, flags] : cases) {
    Rig rig;
    VideoSender s(1e9);
    const std::vector<std::uint8_t> au(10, 1), ps(5, 2);
    std::optional<std::span<const std::uint8_t>> sets_arg;
    if (sets) sets_arg = std::span<const std::uint8_t>(ps);
    ASSERT_TRUE(s.push_frame_ltr(au, sets_arg, key, ltr, 0, rig.clock.now()));
    const auto sent = rig.drain(s);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].flags, flags) << key << ltr << sets;
  }
}

TEST(VideoSender, BacklogOverLimitDiscardsQueuedNonKeyPiecesOnly) {
  Rig rig;
  VideoSender s(10'000.0);  // 150 ms = 1,500 bytes
  const auto t = rig.clock.now();
  // 1484 bytes make pieces of 1180 and 304, which with their headers come to 1188 + 312 = 1500,
  // exactly the limit.
  const std::vector<std::uint8_t> small(100, 1), two_piece(1484, 2), key_body(2000, 3);
  ASSERT_TRUE(s.push_frame_ltr(small, std::nullopt, true, false, 0, t));  // frame 0, key
  ASSERT_TRUE(rig.poll(s, t));
  ASSERT_TRUE(s.push_frame_ltr(two_piece, std::nullopt, false, false, 1, t));  // frame 1
  EXPECT_EQ(s.backlog(), 1500u);
  // Exactly 150 ms: nothing goes.
  const auto key2 = s.push_frame_ltr(key_body, std::nullopt, true, false, 2, t);  // frame 2
  ASSERT_TRUE(key2);
  EXPECT_FALSE(key2->dropped);
  const auto b = s.push_frame_ltr(two_piece, std::nullopt, false, false, 3, t);  // frame 3
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->dropped);
  // Frames 1 and 3 make up the 3000. The key frame's queued pieces do not count, which is why
  // frame 3 still met exactly 1500 when it was pushed.
  EXPECT_EQ(s.backlog(), 3000u);
  const std::uint16_t resend0[] = {0};
  s.resend(0, resend0);
  // Over 150 ms: frames 1 and 3 go, the resend and the key frame's pieces stay.
  const auto c = s.push_frame_ltr(small, std::nullopt, false, false, 4, t);  // frame 4
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->dropped);
  EXPECT_EQ(s.stats().frames_dropped, 2u);
  EXPECT_EQ(s.backlog(), 108u);
  std::vector<std::tuple<int, int, int>> order;
  for (const auto& f : rig.drain(s)) order.emplace_back(f.frame, f.frag, f.flags);
  // Each entry is frame, fragment, flags. The resend leads with 5, which is key 1 plus resend 4.
  EXPECT_EQ(order, (std::vector<std::tuple<int, int, int>>{{0, 0, 5}, {2, 0, 1}, {2, 1, 1}, {4, 0, 0}}));
  // Discarded frames are no longer resent.
  const std::uint16_t both[] = {0, 1};
  s.resend(1, both);
  EXPECT_EQ(s.stats().resends_refused, 2u);
}

// At 1000 bytes per second the limit is 150 bytes, so the second push discards the 1008 queued by
// the first. The stats count it, but dropped stays false because a key frame does not depend on
// the discarded one.
TEST(VideoSender, KeyFramePushedIntoAnOverfullBacklogIsNotReportedDropped) {
  Rig rig;
  VideoSender s(1'000.0);
  const std::vector<std::uint8_t> body(1000, 1);
  ASSERT_TRUE(s.push_frame_ltr(body, std::nullopt, false, false, 0, rig.clock.now()));
  const auto key = s.push_frame_ltr(body, std::nullopt, true, false, 0, rig.clock.now());
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->dropped);
  EXPECT_EQ(s.stats().frames_dropped, 1u);
}

TEST(VideoSender, ResendsLeaveFirstInAscendingOrderAtMostTwice) {
  Rig rig;
  VideoSender s(1e9);
  const auto body = pattern(8 * 1180);
  ASSERT_TRUE(s.push_frame_ltr(body, std::nullopt, false, false, 0, rig.clock.now()));
  ASSERT_TRUE(rig.poll(s, rig.clock.now()));  // fragment 0 sent
  const std::uint16_t asked[] = {7, 2, 7, 4};
  s.resend(0, asked);
  const auto sent = rig.drain(s);
  // Fragments 1 to 7 still make their first send, so the three resends come on top: 3 + 7 = 10.
  // The repeated 7 in the request counts once.
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sent[0].frag, 2);
  EXPECT_EQ(sent[1].frag, 4);
  EXPECT_EQ(sent[2].frag, 7);
  EXPECT_EQ(sent[0].flags, 4);
  EXPECT_EQ(sent[0].piece, std::vector<std::uint8_t>(body.begin() + 2 * 1180, body.begin() + 3 * 1180));
  EXPECT_EQ(sent[3].frag, 1);
  EXPECT_EQ(sent[3].flags, 0);
  EXPECT_EQ(s.stats().fragments_resent, 3u);
  EXPECT_EQ(s.stats().fragments_sent, 8u);

  const std::uint16_t two[] = {2};
  s.resend(0, two);  // second time: allowed
  s.resend(0, two);  // third time: refused
  const std::uint16_t out_of_range[] = {8, 9, 9};
  s.resend(0, out_of_range);
  s.resend(77, out_of_range);  // unknown frame: two distinct pieces
  // One for the third request of fragment 2, two for the distinct numbers 8 and 9, two for the
  // same numbers asked of frame 77.
  EXPECT_EQ(s.stats().resends_refused, 1u + 2u + 2u);
  EXPECT_EQ(rig.drain(s).size(), 1u);
}

TEST(VideoSender, FramesLeaveTheHistoryOneSecondAfterTheirPush) {
  Rig rig;
  VideoSender s(1e9);
  const std::vector<std::uint8_t> body(10, 1);
  const auto t = rig.clock.now();
  ASSERT_TRUE(s.push_frame_ltr(body, std::nullopt, false, false, 0, t));
  ASSERT_TRUE(s.push_frame_ltr(body, std::nullopt, false, false, 0, t + 1s));  // exactly 1 s: kept
  const std::uint16_t zero[] = {0};
  s.resend(0, zero);
  EXPECT_EQ(s.stats().resends_refused, 0u);
  // One microsecond past the second, frame 0 leaves the history, and its pending first send goes
  // with it.
  ASSERT_TRUE(s.push_frame_ltr(body, std::nullopt, false, false, 0, t + 1s + 1us));
  s.resend(0, zero);
  EXPECT_EQ(s.stats().resends_refused, 1u);
  // The resend queued before frame 0 left is skipped; frames 1 and 2 go out.
  const auto sent = rig.drain(s);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].frame, 1);
}

// A slightly late poll does not lower the rate: the one at 14 ms, due at 10, still leads to 20.
// Beyond 5 ms the lost time is not made up by a burst: the one at 36 ms, due at 30, leads to 46.
TEST(VideoSender, PacingKeepsItsScheduleUpTo5msBehind) {
  Rig rig;
  VideoSender s(118'800.0);  // one full datagram per 10 ms
  const auto t = rig.clock.now();
  ASSERT_TRUE(s.push_frame_ltr(pattern(5 * 1180), std::nullopt, false, false, 0, t));
  ASSERT_TRUE(rig.poll(s, t));
  EXPECT_EQ(s.next_at(), t + 10ms);
  EXPECT_FALSE(rig.poll(s, t + 9ms));
  ASSERT_TRUE(rig.poll(s, t + 14ms));  // 4 ms behind: from the old deadline
  EXPECT_EQ(s.next_at(), t + 20ms);
  ASSERT_TRUE(rig.poll(s, t + 25ms));  // exactly 5 ms behind: still kept
  EXPECT_EQ(s.next_at(), t + 30ms);
  ASSERT_TRUE(rig.poll(s, t + 36ms));  // 6 ms behind: afresh from now
  EXPECT_EQ(s.next_at(), t + 46ms);
}

TEST(VideoSender, FrameAndSequenceNumbersWrap) {
  Rig rig;
  VideoSender s(1e9);
  const std::vector<std::uint8_t> body(4, 1);
  std::array<std::uint8_t, kMaxVideoPayload> out{};
  for (int i = 0; i < 65536; ++i) {
    // Two seconds a round puts the earlier frame past the one-second history, so 65,536 numbers
    // are used up without frames piling up.
    rig.clock.advance(2s);
    ASSERT_TRUE(s.push_frame_ltr(body, std::nullopt, false, false, 0, rig.clock.now()));
    ASSERT_TRUE(s.poll(rig.clock.now(), out));
  }
  rig.clock.advance(2s);
  const auto pushed = s.push_frame_ltr(body, std::nullopt, false, false, 0, rig.clock.now());
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->frame, 0);
  const auto d = s.poll(rig.clock.now(), out);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->seq, 0);
}

TEST(Outgoing, CameraGoesFirstOnATieAndTheSharedDeadlineHoldsBoth) {
  Rig rig;
  Outgoing out;
  // Each sender's own pace is 1188 / 59,400 = 20 ms and the shared one is half of that, so the two
  // streams alternate.
  out.screen.emplace(59'400.0);
  out.camera.emplace(59'400.0);  // together one full datagram per 10 ms
  const auto t = rig.clock.now();
  const auto body = pattern(2 * 1180);
  ASSERT_TRUE(out.screen->push_frame_ltr(body, std::nullopt, false, false, 11, t));
  ASSERT_TRUE(out.camera->push_frame_ltr(body, std::nullopt, false, false, 22, t));
  EXPECT_EQ(out.deadline(t), t);
  const auto first = out.poll(t, rig.buffer);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->stream, Stream::Camera);
  EXPECT_EQ(first->datagram.ts, 22u);
  EXPECT_EQ(out.next_at, t + 10ms);
  EXPECT_FALSE(out.poll(t + 9ms, rig.buffer));
  EXPECT_EQ(out.deadline(t), t + 10ms);  // the screen is due now but the shared deadline is later
  // The screen is due (no deadline of its own yet), the camera waits for its own 20 ms.
  const auto second = out.poll(t + 10ms, rig.buffer);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->stream, Stream::Screen);
  const auto third = out.poll(t + 20ms, rig.buffer);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->stream, Stream::Camera);
}

TEST(Outgoing, ALoneSenderNotDueGivesNothing) {
  Rig rig;
  Outgoing out;
  out.camera.emplace(1'188.0);  // one datagram a second
  const auto t = rig.clock.now();
  ASSERT_TRUE(out.camera->push_frame_ltr(pattern(3000), std::nullopt, false, false, 0, t));
  ASSERT_TRUE(out.poll(t, rig.buffer));
  // Clearing the shared deadline leaves the sender's own, t + 1s, as the only thing that can hold
  // the datagram back.
  out.next_at.reset();
  EXPECT_FALSE(out.poll(t + 500ms, rig.buffer));
  EXPECT_TRUE(out.poll(t + 1s, rig.buffer));
  EXPECT_FALSE(Outgoing{}.deadline(t));
}

}  // namespace
}  // namespace dovrin::video
