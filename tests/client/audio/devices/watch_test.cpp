// The device watch and the engine's rebuild logic on the fake device layer, with injected time.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "client/audio/engine/engine.h"
#include "client/audio/devices/watch.h"
#include "runtime/log.h"
#include "tests/client/audio/devices/fake_rig.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Drives a device watch directly with made-up instants, then a whole engine over fake devices, to
// pin down when a changed default, a stream error, a silent echo unit or a failed microphone leads
// to a rebuild. The engine tests share a loop that sets the manual clock 20 ms forward, lets the
// test act on the fake layer and then runs the engine's check, so the expected offsets are exact
// to one step. What the engine decided is read back from captured log lines, build counts and the
// state it reports.
const DeviceIds kA{std::string("mic-1"), std::string("spk-1"), 48000u, 48000u};
const DeviceIds kB{std::string("mic-1"), std::string("spk-2"), 48000u, 48000u};

// The match is not symmetric for ids: an id absent on the left is ignored, but one absent only on
// the right is a mismatch. A rate absent on either side is ignored, while two present rates must
// be equal.
TEST(DeviceWatch, MatchesIgnoreAbsentFields) {
  EXPECT_TRUE(ids_match(kA, kA));
  EXPECT_TRUE(ids_match(DeviceIds{std::nullopt, std::string("spk-1"), std::nullopt, 48000u}, kA));
  EXPECT_TRUE(ids_match(DeviceIds{std::string("mic-1"), std::string("spk-1"), 44100u, std::nullopt},
                        DeviceIds{std::string("mic-1"), std::string("spk-1"), std::nullopt, 44100u}));
  EXPECT_FALSE(ids_match(kA, kB));
  EXPECT_FALSE(ids_match(kA, DeviceIds{std::nullopt, std::string("spk-1"), 48000u, 48000u}));
  EXPECT_FALSE(ids_match(kA, DeviceIds{std::string("mic-1"), std::string("spk-1"), 44100u, 48000u}));
}

// The instants are passed in, so the limits can be tested to the millisecond: a change seen at 100
// ms is still settling at 1599 ms and due at 1600 ms.
TEST(DeviceWatch, SettlesForOneAndAHalfSecondsAndRateLimitsToOneASecond) {
  const rt::Instant t0 = rt::Instant{} + 1h;
  DeviceWatch watch(t0);
  EXPECT_EQ(watch.check(t0, false, kA, kA), WatchDecision::Steady);
  // The target changes at 0.1 s: settling until 1.6 s, then a rebuild.
  EXPECT_EQ(watch.check(t0 + 100ms, false, kA, kB), WatchDecision::Settling);
  // The settling flag is up between the first sight of the change and the rebuild decision, and
  // drops with that decision even though the ids still differ.
  EXPECT_TRUE(watch.settling());
  EXPECT_EQ(watch.check(t0 + 1599ms, false, kA, kB), WatchDecision::Settling);
  EXPECT_EQ(watch.check(t0 + 1600ms, false, kA, kB), WatchDecision::Rebuild);
  EXPECT_FALSE(watch.settling());
  // Still not matching (say the reopen failed): held by the rate limit until 2.6 s.
  EXPECT_EQ(watch.check(t0 + 2000ms, false, kA, kB), WatchDecision::RateLimited);
  EXPECT_EQ(watch.check(t0 + 2599ms, false, kA, kB), WatchDecision::RateLimited);
  EXPECT_EQ(watch.check(t0 + 2600ms, false, kA, kB), WatchDecision::Rebuild);
  // Tells the watch which devices are open now; with current and target both kB the next check is
  // steady again.
  watch.reopened(kB);
  EXPECT_EQ(watch.check(t0 + 2620ms, false, kB, kB), WatchDecision::Steady);

  // A failure right after creation: settle from when it began, never within 1 s of creation.
  DeviceWatch fresh(t0);
  // The ids match here, so the failure flag alone starts the settle time: seen at 20 ms, due at
  // 1520 ms, which is already past the one second limit after creation.
  EXPECT_EQ(fresh.check(t0 + 20ms, true, kA, kA), WatchDecision::Settling);
  EXPECT_EQ(fresh.check(t0 + 1519ms, true, kA, kA), WatchDecision::Settling);
  EXPECT_EQ(fresh.check(t0 + 1520ms, true, kA, kA), WatchDecision::Rebuild);

  // A target that keeps changing: the rebuild comes 5 s after the need was first seen.
  DeviceWatch flapping(t0);
  flapping.check(t0, false, kA, kA);
  WatchDecision last = WatchDecision::Steady;
  rt::Instant at = t0;
  // The target switches between spk-2 and spk-3 each second, so it is never stable for 1.5 s and
  // only the 5 s cap can end the wait. The 250 ms step lands exactly on 6000 ms, and the loop
  // stops at the first rebuild.
  for (int ms = 1000; ms <= 7000 && last != WatchDecision::Rebuild; ms += 250) {
    at = t0 + milliseconds(ms);
    last = flapping.check(at, false, kA,
                          (ms / 1000) % 2 == 1 ? kB : DeviceIds{kA.input, std::string("spk-3"), 48000u, 48000u});
  }
  EXPECT_EQ(last, WatchDecision::Rebuild);
  EXPECT_EQ(at - t0, 6000ms);  // need first seen at 1 s
}

// Runs the engine's check every 20 ms, calling `each` before each check with the time since `from`.
// Answers the offsets since `from` of the checks that rebuilt successfully.
std::vector<milliseconds> run(FakeRig& rig, AudioEngine& engine, milliseconds span,
                              const std::function<void(milliseconds)>& each = {}) {
  // Offsets count from the clock's present time, so consecutive calls on one rig continue the same
  // timeline instead of starting it again.
  const rt::Instant from = rig.clock.now();
  std::vector<milliseconds> rebuilt;
  for (milliseconds t = 20ms; t <= span; t += 20ms) {
    rig.clock.set(from + t);
    // Runs after the clock is set and before the check, so whatever it changes in the layer at t
    // can be noticed by the check at t. Log lines it reads come from the check at t - 20 ms or
    // earlier.
    if (each) each(t);
    if (engine.maybe_rebuild(rig.clock.now())) rebuilt.push_back(t);
  }
  return rebuilt;
}

// Gives each test a rig with two spare outputs to switch to, while Speaker stays the default so
// that a freshly opened engine matches kA. The log sink gathers lines for the whole test, so
// counts include earlier phases unless it is cleared.
class WatchRig : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.layer->add({"Speaker 2", "spk-2", std::nullopt, StreamConfig{48000, 2}, {}, {}});
    rig_.layer->add({"Speaker 3", "spk-3", std::nullopt, StreamConfig{48000, 2}, {}, {}});
  }
  // Keeps both streams calling back as a device would (20 ms a check).
  void pump() {
    // 960 frames at 48 kHz are 20 ms, the step of the check loop, so the streams neither run dry
    // nor get ahead of the manual clock.
    rig_.feed(960);
    rig_.layer->run_output(960);
  }
  FakeRig rig_;
  log::CaptureSink sink_;
};

// One change of the default must give one settle message, one rebuild and then quiet.
TEST_F(WatchRig, DefaultOutputChangeSettlesThenRebuildsOnce) {
  AudioEngine engine = rig_.opened();
  // A quiet stretch first: it shows that nothing rebuilds by itself, and it takes the engine past
  // the one second limit after opening.
  EXPECT_TRUE(run(rig_, engine, 3000ms, [&](auto) { pump(); }).empty());
  EXPECT_TRUE(sink_.with_message("default devices changed").empty());

  rig_.layer->set_default(Direction::Output, "Speaker 2");
  auto rebuilt = run(rig_, engine, 4000ms, [&](auto) { pump(); });
  ASSERT_EQ(rebuilt.size(), 1u);
  auto changed = sink_.with_message("default devices changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].field("before"), debug_string(kA));
  EXPECT_EQ(changed[0].field("after"), debug_string(kB));
  auto settle = sink_.with_message("device change seen, waiting for devices to settle");
  ASSERT_EQ(settle.size(), 1u);
  EXPECT_EQ(settle[0].field("reason"), "default device changed");
  EXPECT_EQ(settle[0].field("current"), debug_string(kA));
  EXPECT_EQ(settle[0].field("default"), debug_string(kB));
  auto starting = sink_.with_message("audio rebuild starting");
  ASSERT_EQ(starting.size(), 1u);
  EXPECT_EQ(starting[0].field("reason"), "default device changed");
  // The target changed just once, so the time since the need was seen and the time the target has
  // been stable are both the full 1.5 s settle time.
  EXPECT_EQ(starting[0].field("waited_ms"), "1500");
  EXPECT_EQ(starting[0].field("stable_ms"), "1500");
  EXPECT_EQ(starting[0].field("old_output"), "Speaker");
  EXPECT_EQ(starting[0].field("old_output_rate"), "48000");
  auto done = sink_.with_message("audio rebuilt");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].field("rebuilds"), "1");
  EXPECT_EQ(engine.io()->output_name, "Speaker 2");
  EXPECT_EQ(engine.rebuilds(), 1u);
  // Stays quiet only if the watch now compares against the devices it just opened; held against
  // the old ids it would rebuild again.
  EXPECT_TRUE(run(rig_, engine, 5000ms, [&](auto) { pump(); }).empty());
}

TEST_F(WatchRig, FlappingDefaultRebuildsFiveSecondsAfterTheFirstChangeAndNeverTwiceInASecond) {
  AudioEngine engine = rig_.opened();
  run(rig_, engine, 2000ms);
  std::optional<milliseconds> first_seen;
  auto rebuilt = run(rig_, engine, 14000ms, [&](milliseconds t) {
    // Switches the default on whole seconds, odd ones to Speaker 2 and even ones to Speaker 3. The
    // last switch is at 11 s, which leaves 3 s of the run for a rebuild after the flapping ends.
    if (t.count() % 1000 == 0 && t <= 11000ms) {
      rig_.layer->set_default(Direction::Output, (t.count() / 1000) % 2 == 1 ? "Speaker 2" : "Speaker 3");
    }
    // This runs before the check at t, so a message found now was logged by the check one step
    // earlier.
    if (!first_seen && !sink_.with_message("default devices changed").empty()) first_seen = t - 20ms;
  });
  ASSERT_TRUE(first_seen);
  ASSERT_GE(rebuilt.size(), 2u);
  EXPECT_EQ(rebuilt[0] - *first_seen, 5000ms);
  // Checks the gap between neighbouring rebuilds, since the one second limit holds from one
  // rebuild to the next.
  for (std::size_t i = 1; i < rebuilt.size(); ++i) EXPECT_GE(rebuilt[i] - rebuilt[i - 1], 1000ms);
}

TEST_F(WatchRig, StreamErrorRebuildsAfterTheSettleTime) {
  AudioEngine engine = rig_.opened();
  // Three seconds of normal running put the error well past the limit after creation, so the
  // settle time alone decides when the rebuild comes.
  run(rig_, engine, 3000ms, [&](auto) { pump(); });
  rig_.layer->raise_error(Direction::Output, StreamErrorKind::DeviceNotAvailable);
  auto rebuilt = run(rig_, engine, 3000ms, [&](auto) { pump(); });
  ASSERT_EQ(rebuilt, std::vector<milliseconds>{1520ms});  // the failure is first seen at 20 ms
  EXPECT_EQ(sink_.with_message("audio rebuilt")[0].field("reason"), "stream error");
  // The flag is read from the newly opened streams' stats; had the failure carried over, the
  // engine would go on to rebuild once more.
  EXPECT_FALSE(engine.io()->stats->failed);
}

TEST_F(WatchRig, FailureRightAfterCreationWaitsForTheSettleTime) {
  AudioEngine engine = rig_.opened();
  rig_.layer->raise_error(Direction::Input, StreamErrorKind::ConfigInvalid);
  auto rebuilt = run(rig_, engine, 2000ms);
  // Same offset as for an error in a long running stream, 20 ms + 1500 ms, because the settle time
  // outlasts the one second limit after opening.
  EXPECT_EQ(rebuilt, std::vector<milliseconds>{1520ms});

  // Nothing open at all (the first open failed): rebuilt once a second until it works, one warning.
  rig_.layer->fail_build(Direction::Output, "gone");
  rig_.layer->fail_build(Direction::Input, "gone");
  AudioEngine closed = rig_.closed();
  // With both directions refusing to build, the reopen itself fails. A failing microphone alone
  // does not do that: the engine then opens for playback only.
  ASSERT_FALSE(closed.reopen());
  // Drops the lines of the first half and of the failed open, so that the checks below see just
  // what the retries log.
  sink_.clear();
  rebuilt = run(rig_, closed, 4000ms);
  // The helper records successful rebuilds only, so attempts that fail leave this empty; they must
  // not log a start line each time either.
  EXPECT_TRUE(rebuilt.empty());
  EXPECT_TRUE(sink_.with_message("audio rebuild starting").empty());
  rig_.layer->fail_build(Direction::Output, std::nullopt);
  rig_.layer->fail_build(Direction::Input, std::nullopt);
  rebuilt = run(rig_, closed, 2000ms);
  // Once the builds work again, one success ends the retries, although the run is long enough for
  // a second.
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(sink_.with_message("audio rebuilt").back().field("reason"), "no audio device open");
}

TEST_F(WatchRig, ChangeThatRevertsWithinTheSettleTimeGoesAway) {
  AudioEngine engine = rig_.opened();
  run(rig_, engine, 3000ms, [&](auto) { pump(); });
  rig_.layer->set_default(Direction::Output, "Speaker 2");
  bool reverted = false;
  auto rebuilt = run(rig_, engine, 4000ms, [&](auto) {
    pump();
    // Reverts as soon as the engine has logged the change, so the change has certainly been seen.
    // The flag makes it happen once.
    if (!reverted && !sink_.with_message("default devices changed").empty()) {
      rig_.layer->set_default(Direction::Output, "Speaker");
      reverted = true;
    }
  });
  EXPECT_TRUE(rebuilt.empty());
  auto went = sink_.with_message("device change went away before a rebuild");
  ASSERT_EQ(went.size(), 1u);
  // The loop checks every 20 ms, so the first check at or after 250 ms is the one at 260 ms.
  EXPECT_EQ(went[0].field("waited_ms"), "260");  // seen, then the next 250 ms check finds it back
  EXPECT_EQ(engine.rebuilds(), 0u);
}

TEST_F(WatchRig, UnpluggedNamedDeviceFollowsTheDefaultUntilItIsBack) {
  rig_.layer->add({"USB", "usb-1", std::nullopt, StreamConfig{44100, 2}, {}, {}});
  AudioEngine engine = rig_.opened(DeviceChoice{std::nullopt, std::string("USB"), false});
  EXPECT_EQ(engine.io()->output_name, "USB");
  run(rig_, engine, 2000ms, [&](auto) { pump(); });

  rig_.layer->remove("USB");
  auto rebuilt = run(rig_, engine, 5000ms, [&](auto) { pump(); });
  // The rebuild is caused by the stream ending with its device, as the reason below shows, and
  // only then does the engine fall back to Speaker.
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(engine.io()->output_name, "Speaker");
  auto missing = sink_.with_message("chosen audio device not present, following the default until it is back");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].field("output"), "USB");
  EXPECT_EQ(sink_.with_message("audio rebuilt").back().field("reason"), "stream error");

  rig_.layer->add({"USB", "usb-1", std::nullopt, StreamConfig{44100, 2}, {}, {}});
  rebuilt = run(rig_, engine, 5000ms, [&](auto) { pump(); });
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(engine.io()->output_name, "USB");
  // The system default is still Speaker here. What changed is the device the choice resolves to,
  // from Speaker back to USB, and that is reported with the same reason.
  EXPECT_EQ(sink_.with_message("audio rebuilt").back().field("reason"), "default device changed");
  // Still the one message from the unplugging: the return of the device must not repeat it.
  EXPECT_EQ(sink_.with_message("chosen audio device not present, following the default until it is back").size(), 1u);
}

TEST_F(WatchRig, FailedMicrophoneIsRetriedAfterOneTwoFiveThenThirtySeconds) {
  // Set before opening, so the first open already lacks its microphone and counts as the first
  // failure.
  rig_.layer->fail_build(Direction::Input, "busy");
  AudioEngine engine = rig_.opened();
  ASSERT_EQ(engine.stream_state(), StreamState::MicFailed);
  std::vector<milliseconds> retries;
  std::size_t builds = rig_.layer->builds(Direction::Input);
  run(rig_, engine, 40000ms, [&](milliseconds t) {
    // A changed build count marks an attempt even when it fails, which the helper's list of
    // successful rebuilds would not show. The attempt belongs to the previous check, hence t - 20
    // ms.
    if (rig_.layer->builds(Direction::Input) != builds) {
      builds = rig_.layer->builds(Direction::Input);
      retries.push_back(t - 20ms);
    }
  });
  // Each wait runs from the first check after the previous open (20 ms after it).
  EXPECT_EQ(retries, (std::vector<milliseconds>{1020ms, 3040ms, 8060ms, 38080ms}));
  // The first open and the four retries. The warning below is still logged just once for all of
  // them.
  EXPECT_EQ(engine.mic_failures(), 5u);
  EXPECT_EQ(sink_
                .with_message("the microphone could not be opened, playing only and retrying now and then: "
                              "input device: busy")
                .size(),
            1u);

  // A new default input is tried at the next device check, without waiting.
  rig_.layer->add({"Mic 2", "mic-2", StreamConfig{48000, 1}, std::nullopt, {}, {}});
  rig_.layer->set_default(Direction::Input, "Mic 2");
  // The wait has grown to 30 s by now, so an open within the next second can come only from the
  // new default input.
  rig_.layer->fail_build(Direction::Input, std::nullopt);
  auto rebuilt = run(rig_, engine, 1000ms);
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(engine.stream_state(), StreamState::MicOpen);
  EXPECT_EQ(engine.input_name(), "Mic 2");
  EXPECT_EQ(sink_.with_message("microphone opened").size(), 1u);

  // No input device at all: nothing to retry with.
  rig_.layer->fail_build(Direction::Input, "busy");
  ASSERT_TRUE(engine.set_capture(false));
  ASSERT_TRUE(engine.set_capture(true));  // reopened, though only the output opened
  ASSERT_EQ(engine.stream_state(), StreamState::MicFailed);
  rig_.layer->set_default(Direction::Input, std::nullopt);
  // Read again after the two capture switches, because switching capture back on made an attempt
  // of its own.
  builds = rig_.layer->builds(Direction::Input);
  // 60 s is twice the longest wait, so a retry that was still scheduled would show in the build
  // count.
  run(rig_, engine, 60000ms);
  EXPECT_EQ(rig_.layer->builds(Direction::Input), builds);
}

TEST_F(WatchRig, ReportsFirstCallbacksAndWarnsWhenAStreamStaysSilent) {
  AudioEngine engine = rig_.opened();
  // The callback comes at 30 ms, but the engine reports it at its next check 20 ms later, which
  // gives the 50 ms below.
  rig_.clock.advance(30ms);
  rig_.feed(441);
  run(rig_, engine, 2500ms);
  auto first = sink_.with_message("input stream first callback");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].field("frames"), "441");
  EXPECT_EQ(first[0].field("after_ms"), "50");
  EXPECT_EQ(first[0].field("device"), "Mic");
  EXPECT_TRUE(sink_.with_message("output stream first callback").empty());
  auto report = sink_.with_message("audio streams report after open");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].field("input_callbacks"), "1");
  EXPECT_EQ(report[0].field("input_peak"), "0.25");
  EXPECT_EQ(report[0].field("output_callbacks"), "0");
  auto silent = sink_.with_message("audio stream has no callbacks 2 s after open");
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent[0].field("microphone_open"), "true");
  EXPECT_EQ(silent[0].field("input_called"), "true");
  EXPECT_EQ(silent[0].field("output_called"), "false");
  // Without an echo unit a silent stream is only reported, not rebuilt.
  EXPECT_EQ(engine.rebuilds(), 0u);
  // The first call returns the highest input and output levels and clears them, so the second
  // finds zeros.
  EXPECT_EQ(engine.take_peaks_since_check(), (std::array<float, 2>{0.25f, 0.0f}));
  EXPECT_EQ(engine.take_peaks_since_check(), (std::array<float, 2>{0.0f, 0.0f}));
}

TEST_F(WatchRig, StallingEchoUnitIsRebuiltAndGivenUpAfterTheThirdStall) {
  AudioEngine engine = rig_.opened(DeviceChoice{std::nullopt, std::nullopt, true}, true, true);
  ASSERT_EQ(engine.echo_status(), EchoStatus::On);
  // Both directions call back for a second, so the stop that follows is a stall of a working unit
  // and not one that never started.
  run(rig_, engine, 1000ms, [&](auto) { pump(); });
  // The microphone stops while the speaker goes on: a stall after 2 s, a rebuild 1.5 s later.
  auto rebuilt = run(rig_, engine, 4000ms, [&](auto) { rig_.layer->run_output(960); });
  ASSERT_EQ(rebuilt.size(), 1u);
  auto stalls = sink_.with_message("voice processing unit stopped calling back, rebuilding");
  ASSERT_EQ(stalls.size(), 1u);
  EXPECT_EQ(stalls[0].field("stalls"), "1");
  EXPECT_EQ(sink_.with_message("audio rebuilt").back().field("reason"), "stream error");
  EXPECT_EQ(engine.echo_status(), EchoStatus::On);

  // A unit that never calls back after its rebuilds: 8 s each (plus the settle time), the third stall
  // without a recovery gives it up.
  rebuilt = run(rig_, engine, 25000ms);
  // (The first stall came after both directions had called back, which counts as a recovery.)
  EXPECT_EQ(rebuilt, (std::vector<milliseconds>{3500ms, 13020ms, 22540ms}));
  // Counts the three stalls of this last run; the one before it is no longer included.
  EXPECT_EQ(engine.vpio_stalls(), 3u);
  EXPECT_TRUE(engine.vpio_given_up());
  EXPECT_EQ(
      sink_.with_message("voice processing unit keeps stalling, using the devices without echo cancellation").size(),
      1u);
  EXPECT_EQ(engine.echo_status(), EchoStatus::Unavailable);
  // Checks the streams themselves as well as the status: the third rebuild must have opened the
  // plain devices.
  EXPECT_EQ(dynamic_cast<const EchoUnit*>(engine.io()->streams.get()), nullptr);

  // New default devices give the unit another chance at the next rebuild.
  rig_.layer->set_default(Direction::Output, "Speaker 2");
  rebuilt = run(rig_, engine, 4000ms, [&](auto) { pump(); });
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_FALSE(engine.vpio_given_up());
  EXPECT_EQ(engine.echo_status(), EchoStatus::On);
}

}  // namespace
}  // namespace dovrin::audio
