// The session handle against the protocol test server, on the fake device layer: start and its
// refusals, a connection the server closes, stopping, a user's command after a burst of cues, and no
// thread left behind.

#include "client/session/voice_session.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "client/audio/devices/fake_backend.h"
#include "runtime/log.h"
#include "runtime/thread.h"
#include "tools/testserver/server.h"
#include "tests/client/session/session_threads.h"
#include "tests/support/threads.h"

namespace dovrin::session {
namespace {

using namespace std::chrono_literals;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testserver::TestServer::start({});
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    layer_ = std::make_shared<audio::FakeDeviceLayer>();
    layer_->add({"Mic", "mic", audio::StreamConfig{48000, 1}, std::nullopt, {}, {}});
    layer_->add({"Spk", "spk", std::nullopt, audio::StreamConfig{48000, 2}, {}, {}});
    layer_->set_default(audio::Direction::Input, "Mic");
    layer_->set_default(audio::Direction::Output, "Spk");
  }
  void TearDown() override {
    server_.reset();
    EXPECT_TRUE(session_threads_gone());
  }

  SessionConfig config(std::optional<std::uint32_t> join = 1) const {
    SessionConfig c;
    c.server = *net::SocketAddr::parse("127.0.0.1:" + std::to_string(server_->port()));
    c.token = "t";
    c.name = "ann";
    c.join = join;
    c.audio.layer = layer_;
    c.audio.echo = [](std::shared_ptr<audio::DeviceLayer>) -> std::unique_ptr<audio::AudioBackend> { return nullptr; };
    return c;
  }

  // Waits up to 5 s for the first event of kind T, keeping the others in `seen`.
  template <typename T>
  std::optional<T> wait_for(VoiceSession& s, std::vector<SessionEvent>* seen = nullptr) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      auto e = s.try_recv();
      if (!e) {
        if (e.error() == rt::RecvError::Disconnected) return std::nullopt;
        std::this_thread::sleep_for(5ms);
        continue;
      }
      if (auto* t = e->get_if<T>()) return std::move(*t);
      if (seen) seen->push_back(std::move(*e));
    }
    return std::nullopt;
  }

  // The channel the server has the one user in, once it shows one (or 5 s passed). The session sends
  // its join after the welcome and does not wait for the server to read it.
  std::optional<std::uint32_t> server_channel() const {
    const auto until = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      const auto users = server_->users();
      if (users.size() != 1) return std::nullopt;
      if (users[0].channel_id || std::chrono::steady_clock::now() >= until) return users[0].channel_id;
      std::this_thread::sleep_for(5ms);
    }
  }

  std::unique_ptr<testserver::TestServer> server_;
  std::shared_ptr<audio::FakeDeviceLayer> layer_;
};

TEST_F(SessionTest, StartsJoinedReportsTheEngineAndStopsCleanly) {
  auto session = VoiceSession::start(config(1));
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(session->welcome().server_name, "Test Server");
  auto state = wait_for<SessionEvent::AudioState>(*session);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->state, 1);  // microphone and speaker open
  ASSERT_EQ(server_->users().size(), 1u);
  EXPECT_EQ(server_channel(), 1u);
  EXPECT_EQ(session->input_level().pre_db, -100.0f);
  auto sender = session->sender();
  ASSERT_TRUE(sender);

  session->stop_and_join();
  EXPECT_FALSE(sender->send_frame({}));  // no video thread any more
  EXPECT_FALSE(session->send(SessionCmd::Leave{}));
  EXPECT_FALSE(session->sender());
  EXPECT_TRUE(session_threads_gone());
}

TEST_F(SessionTest, WithoutAChannelTheMicrophoneStaysClosedAndNanVoiceActivityIsOff) {
  auto c = config(std::nullopt);
  c.voice_activity = std::numeric_limits<float>::quiet_NaN();
  auto session = VoiceSession::start(std::move(c));
  ASSERT_TRUE(session) << session.error().message();
  auto state = wait_for<SessionEvent::AudioState>(*session);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->state, 0);
  EXPECT_EQ(server_->users().at(0).channel_id, std::nullopt);
}

// A burst of cues (as a burst of joins brings) fills at most half of the command queue: the user's
// own command sent right after it is taken and reaches the server.
TEST_F(SessionTest, AUsersCommandAfterABurstOfCuesIsTaken) {
  auto session = VoiceSession::start(config(1));
  ASSERT_TRUE(session) << session.error().message();
  ASSERT_TRUE(wait_for<SessionEvent::AudioState>(*session));
  for (int i = 0; i < 1000; ++i) (void)session->send(SessionCmd::PlayCue{audio::Cue::PeerJoin, 0.5f});
  ASSERT_TRUE(session->send(SessionCmd::SetVoiceState{.muted = true, .deafened = false}));
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!server_->users().at(0).self_muted && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(server_->users().at(0).self_muted);
}

TEST_F(SessionTest, ADeviceThatCannotOpenFailsTheStartAndClosesTheConnection) {
  layer_->set_default(audio::Direction::Output, std::nullopt);
  layer_->remove("Spk");
  auto session = VoiceSession::start(config());
  ASSERT_FALSE(session);
  ASSERT_TRUE(session.error().as<SessionError::Audio>());
  EXPECT_EQ(session.error().message(), "no default output device");
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!server_->users().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(server_->users().empty());
}

TEST_F(SessionTest, NoServerGivesTheNetworkErrorsText) {
  auto c = config();
  server_.reset();
  auto session = VoiceSession::start(std::move(c));
  ASSERT_FALSE(session);
  ASSERT_TRUE(session.error().as<SessionError::Net>());
  EXPECT_TRUE(session.error().message().starts_with("network i/o: ")) << session.error().message();
}

TEST_F(SessionTest, TheServerClosingTheConnectionEndsTheSessionWithItsReason) {
  log::CaptureSink logs;
  auto session = VoiceSession::start(config());
  ASSERT_TRUE(session) << session.error().message();
  ASSERT_TRUE(server_->close_control(session->welcome().user_id));
  auto ended = wait_for<SessionEvent::Ended>(*session);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, "control connection closed by the server");
  // Every producer is gone once the loop has ended and the queue is drained.
  const auto until = std::chrono::steady_clock::now() + 5s;
  std::optional<rt::RecvError> last;
  while (std::chrono::steady_clock::now() < until) {
    auto e = session->try_recv();
    if (!e && e.error() == rt::RecvError::Disconnected) {
      last = e.error();
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(last, rt::RecvError::Disconnected);
  VoiceSession::shutdown(std::move(*session));
  EXPECT_TRUE(session_threads_gone());
}

// When the client ends the link itself, the session's reason is the client's, not a close by the server.
TEST_F(SessionTest, AnOverLongLineEndsTheSessionWithThatReason) {
  auto session = VoiceSession::start(config());
  ASSERT_TRUE(session) << session.error().message();
  ASSERT_TRUE(server_->send_raw_line(session->welcome().user_id, std::string(70000, 'x')));
  auto ended = wait_for<SessionEvent::Ended>(*session);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, "control line longer than 65536 bytes");
  VoiceSession::shutdown(std::move(*session));
}

}  // namespace
}  // namespace dovrin::session
