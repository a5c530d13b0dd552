// Camera frames of one real session reach the page of another through the protocol test server: the
// receiving session's frame sink is the windows' video routing, and the main window's page (behind the
// shell's real channel) receives each frame message byte for byte as built from what the sender sent.

#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/voice_session.h"
#include "desktop/video/frame_message.h"
#include "desktop/video/video_channel.h"
#include "tests/desktop/video/page_channel.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/synthetic_camera.h"
#include "tools/testserver/server.h"

namespace dovrin::desktop::video {
namespace {

using namespace std::chrono_literals;
using proto::control::Stream;
using session::SessionEvent;
using session::VoiceSession;

TEST(FramesThroughServer, CameraFramesOfAnotherSessionReachThePageByteForByte) {
  auto pulse_a = dovrin::testing::PulseDaemon::start();
  auto pulse_b = dovrin::testing::PulseDaemon::start();
  if (!pulse_a || !pulse_b) GTEST_SKIP() << "no sound server: " << (pulse_a ? pulse_b.error() : pulse_a.error());
  auto server = testserver::TestServer::start({});
  ASSERT_TRUE(server) << server.error();
  auto config = [&](const std::string& name, const dovrin::testing::PulseDaemon& pulse) {
    session::SessionConfig c;
    c.server = *net::SocketAddr::parse("127.0.0.1:" + std::to_string((*server)->port()));
    c.token = "t";
    c.name = name;
    c.join = 1;
    c.audio.pulse_server = pulse.server();
    return c;
  };

  VideoChannel routing;
  testing::PageChannel page("main");
  routing.video_frames("main", page.channel);
  auto receiver_config = config("bob", **pulse_b);
  receiver_config.frame_sink = routing.sink();
  auto sender = VoiceSession::start(config("ann", **pulse_a));
  ASSERT_TRUE(sender) << sender.error().message();
  auto receiver = VoiceSession::start(std::move(receiver_config));
  ASSERT_TRUE(receiver) << receiver.error().message();
  const std::uint32_t ann = sender->welcome().user_id;
  ASSERT_TRUE(sender->send(session::SessionCmd::CameraOn{proto::control::Quality::Hd}));

  // Waits until the receiver reports the sender's camera.
  const auto until = std::chrono::steady_clock::now() + 8s;
  bool announced = false;
  while (!announced && std::chrono::steady_clock::now() < until) {
    while (auto e = receiver->try_recv()) {
      if (const auto* r = e->get_if<SessionEvent::VideoReport>(); r && r->report)
        for (const auto& camera : r->report->cameras) announced |= camera.first == ann;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(announced);

  // 30 frames at 30 fps, the message each should become kept by its timestamp. A loss shows only once
  // something later arrives, so frames go on behind the counted ones (240 at most) until the page has
  // the last of them or a later one.
  constexpr std::uint32_t kFrames = 30;
  constexpr std::uint32_t kTicks = 3000;  // the camera's timestamps, 90 kHz at 30 fps
  const auto ts_of = [](const std::vector<std::uint8_t>& message) {
    return (std::uint32_t{message[4]} << 24) | (std::uint32_t{message[5]} << 16) | (std::uint32_t{message[6]} << 8) |
           message[7];
  };
  std::vector<std::vector<std::uint8_t>> got;
  const auto past_counted = [&] {
    for (auto& m : page.messages()) got.push_back(std::move(m));
    return !got.empty() && got.back().size() >= kFrameHeaderBytes && ts_of(got.back()) >= (kFrames - 1) * kTicks;
  };
  auto handle = sender->sender();
  ASSERT_TRUE(handle);
  dovrin::testing::SyntheticCamera camera;
  std::map<std::uint32_t, std::vector<std::uint8_t>> expected;
  std::optional<dovrin::video::SenderStats> sent;
  const auto take_sender_events = [&] {
    while (auto e = sender->try_recv()) {
      if (e->get_if<SessionEvent::CameraKeyframe>()) camera.request_key();
      if (const auto* r = e->get_if<SessionEvent::VideoReport>(); r && r->report && r->report->camera_sender)
        sent = r->report->camera_sender;
    }
  };
  auto next = std::chrono::steady_clock::now();
  for (std::uint32_t i = 0; i < kFrames || (i < kFrames + 240 && !past_counted()); ++i) {
    take_sender_events();
    auto f = camera.next(*handle->ltr());
    FrameFields fields{.user = ann, .timestamp = f.ts, .key = f.key, .stream = Stream::Camera, .data = f.data};
    if (f.parameter_sets) fields.description = std::span<const std::uint8_t>(*f.parameter_sets);
    expected[f.ts] = frame_message(fields);
    ASSERT_TRUE(handle->send_camera_frame(std::move(f)));
    next += 33ms;
    std::this_thread::sleep_until(next);
  }
  for (auto& m : page.messages()) got.push_back(std::move(m));

  // The receiver's count of the frames it gave up or skipped and of those the page's channel refused,
  // from a report that covers every frame the page has, and the sender's of the frames its backlog
  // rule discarded.
  dovrin::video::ReassemblyStats stats;
  std::uint64_t undelivered = 0;
  for (auto stop = std::chrono::steady_clock::now() + 8s; std::chrono::steady_clock::now() < stop;) {
    bool covered = false;
    while (auto e = receiver->try_recv()) {
      if (const auto* r = e->get_if<SessionEvent::VideoReport>(); r && r->report) {
        undelivered = r->report->undelivered;
        for (const auto& [user, s] : r->report->cameras)
          if (user == ann) stats = s;
        covered = stats.delivered >= got.size();
      }
    }
    take_sender_events();
    if (covered && sent && sent->frames >= expected.size()) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(got.empty());
  std::size_t counted = 0;
  for (const auto& message : got) {
    ASSERT_GE(message.size(), kFrameHeaderBytes);
    const std::uint32_t ts = ts_of(message);
    ASSERT_TRUE(expected.contains(ts)) << ts;
    EXPECT_EQ(message, expected[ts]) << ts;
    if (ts < kFrames * kTicks) ++counted;
  }
  // A starved receiver gives up a frame whose repair comes later than it waits, a starved page's channel
  // refuses one, and a starved sender discards a backlog: every counted frame the page lacks is one of
  // theirs.
  EXPECT_LE(kFrames - counted, stats.discarded + undelivered + (sent ? sent->frames_dropped : 0))
      << counted << " of " << kFrames;
  EXPECT_EQ(got.front()[8], 1) << "the first frame is a key frame";

  VoiceSession::shutdown(std::move(*receiver));
  VoiceSession::shutdown(std::move(*sender));
}

}  // namespace
}  // namespace dovrin::desktop::video
