// The emitter's two ways of queuing against the shared count, the half-full warning and lost events.

#include "client/session/emitter.h"

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "runtime/log.h"

namespace dovrin::session {
namespace {

// Checks an Emitter from outside, through the results it returns, the shared count, the number of
// wake calls and the captured log. Nothing receives from the channel, so accepted events stay
// queued and the count can be compared with exact totals. The last test needs no channel: it pins
// each event variant's index and name.
constexpr std::string_view kHalfFull =
    "session event queue half full, holding stats/speaking events (front-end not draining)";

// The emitter is built from queued and wakes, so both must stay declared before it: members are
// initialised in declaration order.
struct Queue {
  std::shared_ptr<std::atomic<std::uint64_t>> queued = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<int> wakes = std::make_shared<int>(0);
  rt::Receiver<SessionEvent> rx;
  Emitter emitter;

  // Delegates so that the channel pair has a name and its two halves can be moved into separate
  // members.
  Queue() : Queue(rt::bounded<SessionEvent>(Emitter::kQueue)) {}
  explicit Queue(std::pair<rt::Sender<SessionEvent>, rt::Receiver<SessionEvent>> channel)
      : rx(std::move(channel.second)),
        emitter(std::move(channel.first), queued,
                std::make_shared<const std::function<void()>>([w = wakes] { ++*w; })) {}
};

TEST(Emitter, LimitedEmitHoldsBackAt128AndWarnsOnceWhilePlainEmitFillsTheQueue) {
  log::CaptureSink logs;
  Queue q;
  // The limit is exclusive: the calls find counts 0 to 127 and pass, and the next one finds 128
  // and is refused.
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(q.emitter.emit_below(128, SessionEvent::Speaking{1, true}));
  EXPECT_EQ(q.queued->load(), 128u);
  EXPECT_FALSE(q.emitter.emit_below(128, SessionEvent::Stats{}));
  EXPECT_FALSE(q.emitter.emit_below(128, SessionEvent::Stats{}));
  EXPECT_EQ(logs.with_message(kHalfFull).size(), 1u);
  EXPECT_EQ(q.emitter.lost(), 0u);  // held back, not lost

  // Starts at 128 because those places are already taken; plain emit ignores the lower limit and
  // fills the other 128.
  for (int i = 128; i < 256; ++i) ASSERT_TRUE(q.emitter.emit(SessionEvent::AudioState{1})) << i;
  EXPECT_EQ(*q.wakes, 256);
  EXPECT_FALSE(q.emitter.emit(SessionEvent::Ended{"x"}));
  EXPECT_EQ(q.emitter.lost(), 1u);
  EXPECT_EQ(q.queued->load(), 256u);
  // Still one wake for each queued event; the refused calls added none.
  EXPECT_EQ(*q.wakes, 256);

  // A clone shares the count but has its own lost count and its own warning.
  Emitter video = q.emitter.clone();
  EXPECT_EQ(video.lost(), 0u);
  // The shared count of 256 is already past 64, so the clone is refused on its first call.
  EXPECT_FALSE(video.emit_below(64, SessionEvent::CameraKeyframe{}));
  EXPECT_EQ(logs.with_message(kHalfFull).size(), 2u);
  EXPECT_FALSE(video.emit(SessionEvent::ScreenKeyframe{}));
  EXPECT_EQ(video.lost(), 1u);
  EXPECT_EQ(q.emitter.lost(), 1u);
}

TEST(Emitter, ClosedQueueUndoesTheCountAndCountsNothingLost) {
  Queue q;
  q.rx.close();
  EXPECT_FALSE(q.emitter.emit(SessionEvent::Ended{"gone"}));
  EXPECT_FALSE(q.emitter.emit_below(128, SessionEvent::Speaking{}));
  EXPECT_EQ(q.queued->load(), 0u);
  EXPECT_EQ(q.emitter.lost(), 0u);
  EXPECT_EQ(*q.wakes, 0);
}

TEST(SessionEventTags, FourteenVariantsInTheirFixedOrder) {
  static_assert(SessionEvent::kCount == 14);
  const std::pair<SessionEvent, std::string_view> cases[] = {
      {SessionEvent::Control{proto::control::server::Pong{5}}, "Control"},
      {SessionEvent::Speaking{}, "Speaking"},
      {SessionEvent::Stats{}, "Stats"},
      {SessionEvent::AudioState{}, "AudioState"},
      {SessionEvent::JoinRefused{}, "JoinRefused"},
      {SessionEvent::Chat{}, "Chat"},
      {SessionEvent::History{}, "History"},
      {SessionEvent::LinkPreview{}, "LinkPreview"},
      {SessionEvent::ChatRejected{}, "ChatRejected"},
      {SessionEvent::VideoFrame{}, "VideoFrame"},
      {SessionEvent::ScreenKeyframe{}, "ScreenKeyframe"},
      {SessionEvent::CameraKeyframe{}, "CameraKeyframe"},
      {SessionEvent::VideoReport{}, "VideoReport"},
      {SessionEvent::Ended{}, "Ended"},
  };
  // The index is the position in the table, so reordering the variants fails here even if their
  // names stay right.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].first.index(), i);
    EXPECT_EQ(cases[i].first.name(), cases[i].second);
  }
  // Valid indexes are 0 to 13, so 14 is the first one out of range.
  EXPECT_EQ(SessionEvent::name_of(14), "");
}

}  // namespace
}  // namespace dovrin::session
