// Camera video between two real sessions through the protocol test server, with the relay dropping
// video on purpose: every 10th first send (each repaired by a resend, unless a starved receiver gave
// its frame up), or every datagram of one frame (the receiver gives the frame up and restarts at a
// long-term-reference refresh that the sender's encoder makes on request, without a key frame). The
// encoder is a stand-in that makes seeded access units and follows the long-term-reference link as the
// real one does.

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/voice_session.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/synthetic_camera.h"
#include "tools/testserver/server.h"

namespace dovrin::session {
namespace {

using namespace std::chrono_literals;
using proto::control::Stream;

constexpr std::uint32_t kLobby = 1;
using testing::fnv1a64;

struct Delivered {
  std::uint16_t frame = 0;
  bool key = false;
  std::uint64_t fnv = 0;
};

class VideoThroughServer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = testing::PulseDaemon::start();
    auto b = testing::PulseDaemon::start();
    if (!a || !b) GTEST_SKIP() << "no sound server: " << (a ? b.error() : a.error());
    sender_pulse_ = std::move(*a);
    receiver_pulse_ = std::move(*b);
    auto server = testserver::TestServer::start({});
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
  }

  SessionConfig config(const std::string& name, const testing::PulseDaemon& pulse) {
    SessionConfig c;
    c.server = *net::SocketAddr::parse("127.0.0.1:" + std::to_string(server_->port()));
    c.token = "t";
    c.name = name;
    c.join = kLobby;
    c.audio.pulse_server = pulse.server();
    return c;
  }

  // Runs until `done` holds for the latest report of `session` (or 8 s pass); true when it did.
  template <typename F>
  bool wait_report(VoiceSession& session, std::vector<SessionEvent>* keep, F done) {
    const auto until = std::chrono::steady_clock::now() + 8s;
    while (std::chrono::steady_clock::now() < until) {
      while (auto e = session.try_recv()) {
        if (const auto* r = e->get_if<SessionEvent::VideoReport>(); r && r->report && done(*r->report)) return true;
        if (keep) keep->push_back(std::move(*e));
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Sends `count` camera frames at 30 fps from `sender`, following key-frame requests and the link,
  // then, while `more` holds (for at most 8 s), further frames behind them. Answers the indices of the
  // key frames sent.
  std::vector<std::uint32_t> send_frames(
      VoiceSession& sender, std::uint32_t count, const std::function<bool()>& more = [] { return false; }) {
    auto handle = sender.sender();
    EXPECT_TRUE(handle);
    testing::SyntheticCamera camera;
    std::vector<std::uint32_t> keys;
    auto next = std::chrono::steady_clock::now();
    for (std::uint32_t i = 0; i < count || (i < count + 240 && more()); ++i) {
      while (auto e = sender.try_recv()) {
        if (e->get_if<SessionEvent::CameraKeyframe>()) camera.request_key();
      }
      auto f = camera.next(*handle->ltr());
      if (f.key) keys.push_back(i);
      sent_fnv_.push_back(fnv1a64(f.data));
      EXPECT_TRUE(handle->send_camera_frame(std::move(f)));
      next += 33ms;
      std::this_thread::sleep_until(next);
    }
    return keys;
  }

  // Both sessions with the sender's camera on and the receiver receiving it.
  void start_call() {
    FrameSink sink = std::make_shared<const std::function<bool(std::uint32_t, Stream, video::reassemble::Frame &&)>>(
        [this](std::uint32_t, Stream stream, video::reassemble::Frame&& f) {
          if (stream != Stream::Camera) return true;
          std::lock_guard lock(mutex_);
          delivered_.push_back({f.frame, f.key, fnv1a64(f.data)});
          return true;
        });
    auto receiver_config = config("bob", *receiver_pulse_);
    receiver_config.frame_sink = sink;
    auto sender = VoiceSession::start(config("ann", *sender_pulse_));
    ASSERT_TRUE(sender) << sender.error().message();
    auto receiver = VoiceSession::start(std::move(receiver_config));
    ASSERT_TRUE(receiver) << receiver.error().message();
    sender_.emplace(std::move(*sender));
    receiver_.emplace(std::move(*receiver));
    ann_ = sender_->welcome().user_id;
    ASSERT_TRUE(sender_->send(SessionCmd::CameraOn{proto::control::Quality::Hd}));
    ASSERT_TRUE(
        wait_report(*sender_, nullptr, [](const video::VideoReport& r) { return r.camera_sender.has_value(); }));
    ASSERT_TRUE(wait_report(*receiver_, nullptr, [&](const video::VideoReport& r) {
      return std::ranges::any_of(r.cameras, [&](const auto& c) { return c.first == ann_; });
    }));
  }

  // The receiver's statistics of the sender's camera from its first report that counts every frame the
  // sink has been given (or the last one when 8 s pass), so that the frames given up or skipped before
  // the delivered ones are counted as well. Frames still on their way go on arriving after that report,
  // repaired after it too: the frames the sink had been given by then are the ones it speaks for.
  video::ReassemblyStats settle() {
    video::ReassemblyStats stats;
    wait_report(*receiver_, nullptr, [&](const video::VideoReport& r) {
      for (const auto& [user, s] : r.cameras) {
        if (user == ann_) stats = s;
      }
      undelivered_ = r.undelivered;
      std::lock_guard lock(mutex_);
      settled_ = delivered_.size();
      return !delivered_.empty() && stats.delivered >= delivered_.size();
    });
    return stats;
  }

  // Whether the sink was given frame `last` or a later one: every frame before it was then delivered,
  // given up or skipped, in order.
  bool delivered_past(std::uint16_t last) {
    std::lock_guard lock(mutex_);
    return !delivered_.empty() && delivered_.back().frame >= last;
  }

  // The sender's statistics of its camera once it has taken every frame sent (or 8 s passed).
  video::SenderStats sender_settle() {
    video::SenderStats stats;
    wait_report(*sender_, nullptr, [&](const video::VideoReport& r) {
      if (r.camera_sender) stats = *r.camera_sender;
      return stats.frames >= sent_fnv_.size();
    });
    return stats;
  }

  // The frames sent after the last one the sink had been given at the settled report, whose losses
  // that report may not count as repaired yet.
  std::size_t after_last_delivered() {
    std::lock_guard lock(mutex_);
    return settled_ == 0 ? sent_fnv_.size() : sent_fnv_.size() - 1 - delivered_[settled_ - 1].frame;
  }

  // Checks that what the sink was given is whole, was sent, and came in order once each; answers how
  // many of the frames before `count` never came (each must be one the receiver counts as discarded).
  std::size_t check_delivered(std::uint32_t count) {
    std::lock_guard lock(mutex_);
    std::size_t came = 0;
    for (std::size_t k = 0; k < delivered_.size(); ++k) {
      EXPECT_LT(delivered_[k].frame, sent_fnv_.size()) << k;
      if (delivered_[k].frame >= sent_fnv_.size()) continue;
      EXPECT_EQ(delivered_[k].fnv, sent_fnv_[delivered_[k].frame]) << k;
      if (k > 0) {
        EXPECT_GT(delivered_[k].frame, delivered_[k - 1].frame) << k;
      }
      if (delivered_[k].frame < count) ++came;
    }
    return count - came;
  }

  void TearDown() override {
    if (receiver_) VoiceSession::shutdown(std::move(*receiver_));
    if (sender_) VoiceSession::shutdown(std::move(*sender_));
  }

  std::unique_ptr<testing::PulseDaemon> sender_pulse_;
  std::unique_ptr<testing::PulseDaemon> receiver_pulse_;
  std::unique_ptr<testserver::TestServer> server_;
  std::optional<VoiceSession> sender_;
  std::optional<VoiceSession> receiver_;
  std::uint32_t ann_ = 0;
  std::mutex mutex_;
  std::vector<Delivered> delivered_;
  std::size_t settled_ = 0;  // how many of `delivered_` the settled report speaks for
  std::vector<std::uint64_t> sent_fnv_;
  std::uint64_t undelivered_ = 0;
};

TEST_F(VideoThroughServer, EveryTenthFirstSendLostAndAllRepaired) {
  server_->set_video_loss(*testserver::VideoLoss::parse("every:10"));
  start_call();
  // A loss is seen only once something later arrives, so frames go on behind the counted ones until
  // the last of those is accounted for: the relay's last drop among them (the 540th first send) and any
  // datagram a busy machine loses on its own in the last counted frame are found and repaired like the
  // others.
  constexpr std::uint32_t kFrames = 90;
  const auto keys = send_frames(*sender_, kFrames, [&] { return !delivered_past(kFrames - 1); });
  const auto stats = settle();
  const auto sender = sender_settle();
  const auto missing = check_delivered(static_cast<std::uint32_t>(sent_fnv_.size()) - after_last_delivered());
  // A frame whose repair comes later than the receiver waits (a starved machine) is given up and the
  // stream restarts, and a starved sender's backlog rule discards frames; each such frame is counted.
  EXPECT_LE(missing, stats.discarded + sender.frames_dropped);
  // The relay drops every 10th first send that reaches it (6 fragments a frame, so at most one a frame):
  // each was sent again, or lies in a frame that never came or in one after the last that came.
  const auto relay = server_->video_stats().at({ann_, Stream::Camera});
  EXPECT_GE(relay.dropped, 1u);
  EXPECT_GE(stats.repaired + missing + after_last_delivered(), relay.dropped)
      << "every drop in a frame that came was sent again";
  EXPECT_GT(stats.repaired, 0u);
  // The receiver, waiting since it was told of the camera, may have asked for a key frame of its own
  // before the first one arrived; a repaired loss never leads to one.
  if (stats.discarded == 0) {
    EXPECT_LE(keys.back(), 2u);
  }
  EXPECT_EQ(undelivered_, 0u);
}

TEST_F(VideoThroughServer, AFrameLostForGoodRestartsAtALongTermReference) {
  server_->set_video_loss(*testserver::VideoLoss::parse("frame:45"));
  start_call();
  constexpr std::uint32_t kFrames = 90;
  constexpr std::uint16_t kLost = 45;
  const auto keys = send_frames(*sender_, kFrames, [&] { return !delivered_past(kFrames - 1); });
  const auto stats = settle();
  const auto sender = sender_settle();
  const auto missing = check_delivered(kFrames);
  // Whatever does not arrive is counted: 45, the frames skipped until the restart, and what a busy
  // machine loses on its own (a starved receiver's socket overflows, or a repair comes later than the
  // receiver waits for a frame, or its backlog rule discards it at the sender).
  EXPECT_LE(missing, stats.discarded + sender.frames_dropped);
  std::lock_guard lock(mutex_);
  const auto after = std::ranges::find_if(delivered_, [](const Delivered& d) { return d.frame > kLost; });
  ASSERT_NE(after, delivered_.end()) << "delivery goes on after the lost frame";
  EXPECT_TRUE(std::ranges::none_of(delivered_, [](const Delivered& d) { return d.frame == kLost; }));
  // The stream was decoding well up to the loss: the receiver asks for a refresh, which the sender's
  // encoder makes, and the stream restarts at it without a key frame. On a starved machine the
  // refresh can come too late and a key frame asked for while waiting comes first.
  if (after != delivered_.begin() && std::prev(after)->frame == kLost - 1) {
    EXPECT_GE(stats.ltr_requests, 1u);
    if (after->key) {
      EXPECT_GT(stats.requests, stats.ltr_requests) << "restarted at key frame " << after->frame << " not asked for";
    } else {
      EXPECT_TRUE(std::ranges::none_of(keys, [&](std::uint32_t k) { return k >= kLost && k <= after->frame; }))
          << "a key frame was sent before the restart at " << after->frame;
      EXPECT_GE(stats.ltr_recoveries, 1u);
    }
  }
}

}  // namespace
}  // namespace dovrin::session
