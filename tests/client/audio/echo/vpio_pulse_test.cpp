// Echo cancellation on a real sound server: speech played to a null sink comes back through the sink's
// monitor as the microphone; the unit must remove most of it, and bypass must not.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/client/audio/ns/ns_signals.h"
#include "tests/client/audio/echo/echo_measure.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;
using testing::PulseDaemon;

// Each test gets its own daemon and an echo rig opened on it. The daemon is declared before the
// rig, so the rig is destroyed first, while the daemon still exists.
class VpioPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = PulseDaemon::start();
    // The skip returns from SetUp, so the move below only sees a started daemon. A machine without
    // one skips the test, but a rig that cannot open on a running daemon fails it.
    if (!started) GTEST_SKIP() << "no PulseAudio daemon could be started: " << started.error();
    daemon_ = std::move(*started);
    const std::string error = rig_.open(*daemon_);
    ASSERT_TRUE(error.empty()) << error << "\n" << daemon_->log();
  }

  std::unique_ptr<PulseDaemon> daemon_;
  echo_measure::EchoRig rig_;
};

TEST_F(VpioPulseTest, CancelsTheSpeakersEchoAndBypassDoesNot) {
  const std::vector<float> speech = ns_signals::speech();
  ASSERT_GT(speech.size(), 48000u) << "espeak-ng produced no speech";
  EXPECT_EQ(rig_.vpio().hw_in_rate(), 48000.0);
  EXPECT_EQ(rig_.vpio().max_frames(), LinuxVoiceUnit::kMaxFramesPerSlice);
  EXPECT_EQ(rig_.vpio().ducking(), std::nullopt) << "ducking has no counterpart here";
  EXPECT_EQ(rig_.vpio().agc(), false);

  (void)rig_.play(speech, 4s);  // convergence
  // Only this second pass is measured; the first one's result is dropped because the canceller is
  // still adapting during it.
  const auto cancelled = rig_.play(speech, 4s);
  ASSERT_TRUE(rig_.set_bypass(true));
  (void)rig_.play(speech, 500ms);
  // The 500 ms played just before are discarded, so the switch to bypass stays out of this
  // measurement.
  const auto bypassed = rig_.play(speech, 3s);

  RecordProperty("erle_db", std::to_string(cancelled.erle_db()));
  RecordProperty("bypassed_erle_db", std::to_string(bypassed.erle_db()));
  std::printf("ERLE %.1f dB with echo cancellation, %.1f dB bypassed; %.1f us CPU per 10 ms block\n",
              cancelled.erle_db(), bypassed.erle_db(), cancelled.cpu_us_per_block());
  // Four seconds of 10 ms blocks are about 400, so 300 leaves room for a slow start.
  EXPECT_GT(cancelled.blocks, 300u) << "the microphone did not run";
  // Without energy at the microphone the ratios below would mean nothing.
  EXPECT_GT(cancelled.near_energy, 1.0) << "no echo reached the microphone";
  // 10 dB means that at most a tenth of the echo's energy is left.
  EXPECT_GE(cancelled.erle_db(), 10.0);
  EXPECT_LT(std::abs(bypassed.erle_db()), 1.0) << "bypass passes the microphone unchanged";
  EXPECT_EQ(bypassed.cpu_ns, 0u);
  EXPECT_GT(bypassed.near_energy, 1.0);
}

}  // namespace
}  // namespace dovrin::audio
