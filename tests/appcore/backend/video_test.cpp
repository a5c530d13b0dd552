// Screen share and camera through the backend, with captures behind the backend's interfaces that
// record which thread tears them down.

#include <gtest/gtest.h>

#include "runtime/thread.h"
#include "tests/appcore/backend/fixture.h"

namespace dovrin::appcore::testing {
namespace {

// Where each capture was dropped, by thread name.
struct Drops {
  // Guards threads, since captures are destroyed on threads other than the test's.
  std::mutex mutex;
  std::vector<std::string> threads;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return threads.size();
  }
};

// A share that captures nothing. It counts keyframe requests, ends when the test says so, and
// records in its destructor which thread destroyed it.
class FakeShare final : public screen::Share {
 public:
  FakeShare(std::shared_ptr<Drops> drops, std::shared_ptr<std::atomic<int>> keyframes)
      : drops_(std::move(drops)), keyframes_(std::move(keyframes)) {}
  ~FakeShare() override {
    std::lock_guard lock(drops_->mutex);
    drops_->threads.push_back(rt::current_thread_name());
  }
  // The outer optional tells whether the share has ended, and the inner one holds the reason if
  // there is one. An empty outer value means it still runs.
  std::optional<std::optional<std::string>> ended() const override {
    if (end_->load()) return std::optional<std::string>("window closed");
    return std::nullopt;
  }
  void request_keyframe() override { ++*keyframes_; }
  // Shared so that the test can keep a handle on the flag after the share itself has been handed
  // to the backend.
  std::shared_ptr<std::atomic<bool>> end_ = std::make_shared<std::atomic<bool>>(false);

 private:
  std::shared_ptr<Drops> drops_;
  std::shared_ptr<std::atomic<int>> keyframes_;
};

// A camera that never ends by itself. Like the share it records the thread that destroys it, and
// also whether it was still forwarding at that moment.
class FakeCapture final : public camera::Capture {
 public:
  explicit FakeCapture(std::shared_ptr<Drops> drops) : drops_(std::move(drops)) {}
  ~FakeCapture() override {
    std::lock_guard lock(drops_->mutex);
    // The suffix makes a capture destroyed while still forwarding show up as a different string,
    // so comparing with plain "capture-stop" checks the thread and the forwarding state together.
    drops_->threads.push_back(rt::current_thread_name() + (forwarding() ? " forwarding" : ""));
  }
  std::optional<std::string> ended() const override { return std::nullopt; }
  void request_keyframe() override {}

 private:
  std::shared_ptr<Drops> drops_;
};

class VideoTest : public BackendFixture {
 protected:
  // Takes the usual setup and replaces the picker and both capture starters with fakes. The
  // starters capture this and write to the fixture's members, so they may run only while the
  // fixture lives.
  BackendSetup video_setup() {
    auto s = setup();
    // Answers from within the call with a fixed display, so no dialog and no real screen is
    // involved.
    s.pick = [](std::function<void(screen::PickOutcome)> done) {
      done(screen::Target{screen::Target::Kind::Display, 0, "main display"});
    };
    s.start_share = [this](screen::Target, std::uint8_t fps, session::SessionSender) {
      fps_ = fps;
      auto share = std::make_unique<FakeShare>(drops_, keyframes_);
      // The flag must be taken before the share is moved into the result below; afterwards the
      // fixture has no pointer to the share.
      last_share_end_ = share->end_;
      return std::expected<std::unique_ptr<screen::Share>, std::string>(std::move(share));
    };
    s.start_camera = [this](camera::StartRequest request, session::SessionSender) {
      // Only the presence of a preview is kept, which is what the camera test compares before and
      // after a sink is set.
      preview_ = request.preview.has_value();
      return std::expected<std::unique_ptr<camera::Capture>, std::string>(std::make_unique<FakeCapture>(drops_));
    };
    return s;
  }
  // Waits up to five seconds for n drops, then asks for exactly n, so a capture too many that is
  // already recorded fails the test as well as one too few.
  bool wait_drops(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (drops_->count() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    return drops_->count() == n;
  }

  std::shared_ptr<Drops> drops_ = std::make_shared<Drops>();
  std::shared_ptr<std::atomic<int>> keyframes_ = std::make_shared<std::atomic<int>>(0);
  // Null until the first share has started, and replaced by each later one. The test uses it only
  // after ShareStarted has arrived.
  std::shared_ptr<std::atomic<bool>> last_share_end_;
  // Atomic, like preview_, because the starters that write it need not run on the test's thread.
  std::atomic<int> fps_{0};
  std::atomic<bool> preview_{false};
};

// Takes a share through its whole life: a start without a pick, a normal start and stop, and an
// end that comes from the capture itself. Both captures must be destroyed on the "capture-stop"
// thread, since tearing one down could hold up the thread that polls.
TEST_F(VideoTest, ShareStartsStopsAndEndsOffTheCoreThread) {
  make(video_setup());
  auto& b = connected();
  b.run({Command::StartShare{30}}, state_);
  // With nothing picked no job is needed, so the failure is there in the very next poll.
  EXPECT_EQ(all<Event::ShareStarted>(b.poll().events)[0].outcome,
            std::unexpected(std::string("nothing was picked to share")));

  b.run({Command::PickShare{}}, state_);
  auto events = poll_until([](const auto& e) { return has<Event::SharePicked>(e); });
  EXPECT_TRUE(std::holds_alternative<SharePick::Chosen>(all<Event::SharePicked>(events)[0].outcome.value));
  b.run({Command::StartShare{30}}, state_);
  events = poll_until([](const auto& e) { return has<Event::ShareStarted>(e); });
  EXPECT_TRUE(all<Event::ShareStarted>(events)[0].outcome);
  EXPECT_EQ(fps_.load(), 30);
  EXPECT_TRUE(b.share_running());
  b.run({Command::ShareKeyframe{}}, state_);
  // The request has reached the share by the time run returns; no poll or wait comes between.
  EXPECT_EQ(keyframes_->load(), 1);

  b.run({Command::StopShare{}}, state_);
  ASSERT_TRUE(wait_drops(1));
  EXPECT_EQ(drops_->threads[0], "capture-stop");

  // A share that ends by itself is reported once.
  b.run({Command::PickShare{}}, state_);
  poll_until([](const auto& e) { return has<Event::SharePicked>(e); });
  b.run({Command::StartShare{15}}, state_);
  poll_until([](const auto& e) { return has<Event::ShareStarted>(e); });
  // Stands in for the captured window closing. The next poll has to notice it by asking the share,
  // as no command tells the backend.
  last_share_end_->store(true);
  EXPECT_EQ(all<Event::ShareEnded>(b.poll().events).size(), 1u);
  EXPECT_TRUE(b.poll().events.empty() || all<Event::ShareEnded>(b.poll().events).empty());
  ASSERT_TRUE(wait_drops(2));
  EXPECT_EQ(drops_->threads[1], "capture-stop");
}

// Both captures are started and the session is stopped in one batch, so their results find no
// session to belong to. They must be discarded without Started events, yet still destroyed on the
// stopping thread and not on the polling one.
TEST_F(VideoTest, StaleShareAndCameraResultsAreTornDownOffTheCoreThread) {
  make(video_setup());
  auto& b = connected();
  b.run({Command::PickShare{}}, state_);
  poll_until([](const auto& e) { return has<Event::SharePicked>(e); });
  b.run({Command::StartShare{30}, Command::StartCamera{std::nullopt, proto::control::Quality::Sd, 1},
         Command::StopSession{}},
        state_);
  std::vector<Event> events;
  const auto until = std::chrono::steady_clock::now() + 5s;
  // The loop polls while it waits, so that arriving results are handled, and it keeps the events
  // to show afterwards that neither start was announced.
  while (drops_->count() < 2 && std::chrono::steady_clock::now() < until) {
    for (auto& e : b.poll().events) events.push_back(std::move(e));
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(has<Event::ShareStarted>(events));
  EXPECT_FALSE(has<Event::CameraStarted>(events));
  ASSERT_EQ(drops_->count(), 2u);
  for (const auto& t : drops_->threads) EXPECT_EQ(t, "capture-stop");  // the camera without forwarding
  EXPECT_FALSE(b.share_running());
  EXPECT_FALSE(b.camera_running());
}

// Both cameras start within the same session, so the only difference between them is the video
// sink set in between: without it the request carries no preview, with it there is one.
TEST_F(VideoTest, CameraStartsWithAPreviewOnlyWithSinkAndOwnId) {
  make(video_setup());
  auto& b = connected();
  b.run({Command::StartCamera{std::nullopt, proto::control::Quality::Hd, 1}}, state_);
  auto events = poll_until([](const auto& e) { return has<Event::CameraStarted>(e); });
  EXPECT_TRUE(all<Event::CameraStarted>(events)[0].outcome);
  EXPECT_FALSE(preview_.load());
  // The sink refuses every frame. Its being set is all that counts here, since the fake camera
  // produces no frames.
  b.set_video_sink(
      std::make_shared<const std::function<bool(std::uint32_t, proto::control::Stream, video::reassemble::Frame &&)>>(
          [](std::uint32_t, proto::control::Stream, video::reassemble::Frame&&) { return false; }));
  // Started without a StopCamera, so the camera already running has to be replaced and torn down.
  b.run({Command::StartCamera{std::nullopt, proto::control::Quality::Hd, 1}}, state_);
  poll_until([](const auto& e) { return has<Event::CameraStarted>(e); });
  EXPECT_TRUE(preview_.load());
  ASSERT_TRUE(wait_drops(1));  // the first camera, replaced
  EXPECT_EQ(drops_->threads[0], "capture-stop");
  b.run({Command::StopCamera{}}, state_);
  ASSERT_TRUE(wait_drops(2));
  EXPECT_FALSE(b.camera_running());
}

// Uses the plain fixture, without the fake picker and starters, so picking fails with the text
// meant for the user.
TEST_F(BackendFixture, WithoutCaptureTheShareFailsWithItsText) {
  auto& b = connected();
  b.run({Command::PickShare{}}, state_);
  auto events = poll_until([](const auto& e) { return has<Event::SharePicked>(e); });
  const auto picked = all<Event::SharePicked>(events);
  const auto* failed = std::get_if<SharePick::Failed>(&picked[0].outcome.value);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error, "Screen Recording is off — Dovrin needs an X11 display or the desktop's screen-cast portal");
  // The stop takes effect before the next command of the batch, so the camera start already finds
  // no session and fails in the next poll.
  b.run({Command::StopSession{}, Command::StartCamera{std::nullopt, proto::control::Quality::Sd, 0}}, state_);
  EXPECT_EQ(all<Event::CameraStarted>(b.poll().events)[0].outcome, std::unexpected(std::string("not connected")));
}

}  // namespace
}  // namespace dovrin::appcore::testing
