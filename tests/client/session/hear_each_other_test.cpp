// Two sessions through the protocol test server, each on a private sound server: the listener's speaker
// carries the talker's 440 Hz tone; deafening or muting the talker locally silences it while the
// talker's speaking still arrives; the sound servers see the call's streams as a phone call's; after the
// end no session thread is left.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/voice_session.h"
#include "runtime/thread.h"
#include "tests/support/pulse_daemon.h"
#include "tools/testserver/server.h"
#include "tests/client/session/session_threads.h"
#include "tests/support/threads.h"

namespace dovrin::session {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kLobby = 1;

struct Events {
  std::vector<SessionEvent> all;
  // Takes what is queued.
  void drain(VoiceSession& s) {
    while (auto e = s.try_recv()) all.push_back(std::move(*e));
  }
  bool spoke(std::uint32_t user) const {
    return std::ranges::any_of(all, [&](const SessionEvent& e) {
      const auto* s = e.get_if<SessionEvent::Speaking>();
      return s && s->user_id == user && s->speaking;
    });
  }
};

// The block of `pactl list sink-inputs` (or source-outputs) for the stream named `media_name`; empty
// when there is none.
std::string stream_block(const std::string& listing, const std::string& media_name) {
  const std::string named = "media.name = \"" + media_name + "\"";
  const auto at = listing.find(named);
  if (at == std::string::npos) return {};
  const auto begin = listing.rfind("\n\n", at);
  const auto end = listing.find("\n\n", at);
  return listing.substr(begin == std::string::npos ? 0 : begin,
                        end == std::string::npos ? std::string::npos : end - begin);
}

class HearEachOther : public ::testing::Test {
 protected:
  void SetUp() override {
    auto modules = testing::PulseDaemon::default_modules();
    modules.push_back("module-null-sink sink_name=gen rate=48000");
    auto a = testing::PulseDaemon::start(modules);
    auto b = testing::PulseDaemon::start();
    if (!a || !b) GTEST_SKIP() << "no sound server: " << (a ? b.error() : a.error());
    talker_pulse_ = std::move(*a);
    listener_pulse_ = std::move(*b);
    // The talker's microphone is the monitor of a sink the test plays a 440 Hz tone into.
    ASSERT_TRUE(talker_pulse_->pactl({"set-default-source", "gen.monitor"}));
    auto server = testserver::TestServer::start({});
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
  }

  SessionConfig config(const std::string& name, const testing::PulseDaemon& pulse) const {
    SessionConfig c;
    c.server = *net::SocketAddr::parse("127.0.0.1:" + std::to_string(server_->port()));
    c.token = "t";
    c.name = name;
    c.join = kLobby;
    c.ptt_open = true;
    c.audio.pulse_server = pulse.server();
    return c;
  }

  // Records the listener's speaker half a second at a time, taking its events between recordings, until
  // `wanted` holds or `limit` has passed; returns the last recording. A loaded machine starts the
  // sessions, carries a command and fills the jitter buffer later, never sooner.
  template <typename Wanted>
  std::vector<float> listen_until(VoiceSession& listener, Events& events, Wanted wanted,
                                  std::chrono::seconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::vector<float> recorded;
    do {
      events.drain(listener);
      auto next = listener_pulse_->record("spk.monitor", 48000, 24000);
      EXPECT_TRUE(next) << next.error();
      if (!next) return {};
      recorded = std::move(*next);
      events.drain(listener);
    } while (!wanted(recorded) && std::chrono::steady_clock::now() < until);
    return recorded;
  }

  std::unique_ptr<testing::PulseDaemon> talker_pulse_;
  std::unique_ptr<testing::PulseDaemon> listener_pulse_;
  std::unique_ptr<testserver::TestServer> server_;
};

TEST_F(HearEachOther, TheListenerHearsTheToneUntilDeafenedOrMutingTheTalker) {
  // A quarter of a second holds a whole number of periods, so the chunks played one after another
  // make one unbroken tone for as long as the test needs it.
  std::vector<float> chunk(48000 / 4);
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    chunk[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0));
  }
  std::jthread player([&](std::stop_token stop) {
    while (!stop.stop_requested()) EXPECT_TRUE(talker_pulse_->play("gen", 48000, chunk));
  });
  auto talker = VoiceSession::start(config("ann", *talker_pulse_));
  ASSERT_TRUE(talker) << talker.error().message();
  auto listener = VoiceSession::start(config("bob", *listener_pulse_));
  ASSERT_TRUE(listener) << listener.error().message();
  const std::uint32_t ann = talker->welcome().user_id;
  const auto loud = [&] {
    return std::ranges::any_of(listener->speaker_levels(),
                               [&](const auto& l) { return l.first == ann && l.second > -45.0f; });
  };
  const auto tone_of = [](const std::vector<float>& s) { return testing::tone_amplitude(s, 440.0, 48000.0); };
  const auto silent = [&](const std::vector<float>& s) { return tone_of(s) < 0.005; };

  Events heard;
  auto tone =
      listen_until(*listener, heard, [&](const auto& s) { return tone_of(s) > 0.02 && heard.spoke(ann) && loud(); });
  EXPECT_GT(tone_of(tone), 0.02);
  EXPECT_TRUE(heard.spoke(ann));
  EXPECT_TRUE(loud());

  // The sound servers see a phone call of this program: its role drives their call policies, and mixers
  // show it under its own name and icon.
  for (const auto& [pulse, kind, name] : {std::tuple{listener_pulse_.get(), "sink-inputs", "Dovrin playback"},
                                          std::tuple{talker_pulse_.get(), "source-outputs", "Dovrin capture"}}) {
    auto listing = pulse->pactl({"list", kind});
    ASSERT_TRUE(listing) << listing.error();
    const std::string block = stream_block(*listing, name);
    ASSERT_FALSE(block.empty()) << *listing;
    for (const char* property : {"media.role = \"phone\"", "application.id = \"org.dovrin.desktop\"",
                                 "application.icon_name = \"dovrin\"", "application.name = \"Dovrin\""})
      EXPECT_NE(block.find(property), std::string::npos) << property << "\n" << block;
  }

  ASSERT_TRUE(listener->send(SessionCmd::SetDeafened{true}));
  Events deafened;
  EXPECT_TRUE(silent(listen_until(*listener, deafened, silent)));

  // Heard again once no longer deafened: the tone still plays, so the silences around it are the commands'.
  ASSERT_TRUE(listener->send(SessionCmd::SetDeafened{false}));
  Events undeafened;
  EXPECT_GT(tone_of(listen_until(*listener, undeafened, [&](const auto& s) { return tone_of(s) > 0.02; })), 0.02);

  ASSERT_TRUE(listener->send(SessionCmd::SetUserMuted{ann, true}));
  Events muted;
  EXPECT_TRUE(silent(listen_until(*listener, muted, silent)));
  // Still decoded and measured while not heard.
  EXPECT_TRUE(std::ranges::any_of(listener->speaker_levels(), [&](const auto& l) { return l.first == ann; }));

  player.request_stop();
  player.join();
  VoiceSession::shutdown(std::move(*listener));
  VoiceSession::shutdown(std::move(*talker));
  EXPECT_TRUE(session_threads_gone());
  EXPECT_FALSE(talker->send(SessionCmd::Leave{}));
}

TEST_F(HearEachOther, AStoppedSoundServerFailsTheStartInsteadOfHanging) {
  ASSERT_EQ(::kill(listener_pulse_->pid(), SIGSTOP), 0);
  const auto began = std::chrono::steady_clock::now();
  auto session = VoiceSession::start(config("bob", *listener_pulse_));
  const auto took = std::chrono::steady_clock::now() - began;
  ::kill(listener_pulse_->pid(), SIGCONT);
  ASSERT_FALSE(session);
  EXPECT_TRUE(session.error().as<SessionError::Audio>()) << session.error().message();
  EXPECT_LT(took, 30s);
  // The server saw the client leave.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!server_->users().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(server_->users().empty());
}

}  // namespace
}  // namespace dovrin::session
