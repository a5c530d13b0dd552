// The voice test's audio thread through the backend on a private sound server's null devices: a
// recording of exactly 480,000 samples on a stream the server knows as a test's, and a played clip that
// reports its end.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "appcore/backend/backend.h"
#include "tests/support/pulse_daemon.h"

namespace dovrin::appcore::testing {
namespace {

using namespace std::chrono_literals;
using voice_test::TestCmd;
using voice_test::TestMsg;

class VoiceTestOnPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pulse = dovrin::testing::PulseDaemon::start();
    if (!pulse) GTEST_SKIP() << "no sound server: " << pulse.error();
    pulse_ = std::move(*pulse);
    BackendSetup setup;
    setup.audio.pulse_server = pulse_->server();
    setup.audio.echo = [](std::shared_ptr<audio::DeviceLayer>) -> std::unique_ptr<audio::AudioBackend> {
      return nullptr;
    };
    backend_.emplace(session::WakeFn{}, std::nullopt, std::move(setup));
  }
  void TearDown() override {
    backend_.reset();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (backend::jobs_running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  }

  // Polls every 10 ms until a test message satisfies `done`, at most `limit`; every message seen.
  std::vector<TestMsg> poll_until(const std::function<bool(const TestMsg&)>& done, std::chrono::seconds limit) {
    std::vector<TestMsg> seen;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (auto& m : backend_->poll().tests) {
        seen.push_back(std::move(m));
        if (done(seen.back())) return seen;
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "timed out";
    return seen;
  }

  std::unique_ptr<dovrin::testing::PulseDaemon> pulse_;
  std::optional<Backend> backend_;
};

TEST_F(VoiceTestOnPulse, RecordsExactlyTenSecondsAndPlaysAClipToItsEnd) {
  backend_->test_open({});
  backend_->test_send(TestCmd{TestCmd::Record{1}});
  auto seen = poll_until(
      [](const TestMsg& m) {
        return std::holds_alternative<TestMsg::Recorded>(m.value) || std::holds_alternative<TestMsg::Failed>(m.value);
      },
      30s);
  ASSERT_FALSE(seen.empty());
  const auto* recorded = std::get_if<TestMsg::Recorded>(&seen.back().value);
  ASSERT_NE(recorded, nullptr) << std::get<TestMsg::Failed>(seen.back().value).error;
  EXPECT_EQ(seen.back().run, std::optional<std::uint64_t>(1));
  EXPECT_EQ(recorded->samples.size(), voice_test::kRecordSamples);
  EXPECT_EQ(recorded->rate, 48000u);
  // The sound server sees a test of this program's audio, not a call: no call policy applies to it.
  auto streams = pulse_->pactl({"list", "source-outputs"});
  ASSERT_TRUE(streams) << streams.error();
  EXPECT_NE(streams->find("media.role = \"test\""), std::string::npos) << *streams;
  EXPECT_NE(streams->find("application.id = \"org.dovrin.desktop\""), std::string::npos) << *streams;
  // The levels on the way count up and never past the whole recording.
  std::uint64_t last = 0;
  std::size_t levels = 0;
  for (const auto& m : seen) {
    if (const auto* level = std::get_if<TestMsg::Level>(&m.value)) {
      EXPECT_GE(level->recorded, last);
      EXPECT_LE(level->recorded, voice_test::kRecordSamples);
      last = level->recorded;
      ++levels;
    }
  }
  EXPECT_GT(levels, 10u);

  auto clip = std::make_shared<const std::vector<float>>(24'000, 0.1f);  // half a second
  backend_->test_send(TestCmd{TestCmd::Play{1, 7, clip}});
  seen = poll_until([](const TestMsg& m) { return std::holds_alternative<TestMsg::PlaybackDone>(m.value); }, 10s);
  ASSERT_FALSE(seen.empty());
  const auto* done = std::get_if<TestMsg::PlaybackDone>(&seen.back().value);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->index, 7u);
  backend_->test_close();
}

}  // namespace
}  // namespace dovrin::appcore::testing
