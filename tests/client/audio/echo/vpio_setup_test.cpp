// Starting and tearing down the voice-processing unit over the scripted fake: every set-up step's
// failure with its exact error text and teardown, the values the unit is configured with, the
// read-backs, and the drop order.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client/audio/echo/vpio.h"
#include "runtime/log.h"
#include "tests/client/audio/echo/vpio_rig.h"

namespace dovrin::audio {
namespace {

using Script = FakeVoiceScript;

// Gives the position of the first equal entry, or calls.size() when there is none, so a caller
// must check the result before using it as an offset.
std::size_t index_of(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

TEST(VpioSetup, EveryFailingStepNamesItselfAndTearsDownWhatWasMade) {
  struct Case {
    const char* step;  // the step the error names
    const char* call;  // the unit call that fails
    bool unit_made;    // the instance exists and must be disposed
    bool initialized;  // initialize succeeded and must be undone
  };
  // The rows follow the order of set-up, which is why the flags only ever turn from false to true.
  // A step that fails does not count as done: when "initialize" itself is refused, the instance
  // must be disposed but not uninitialized.
  const std::vector<Case> cases = {
      {"find component", "find", false, false},
      {"new instance", "new", false, false},
      {"enable mic", "enable mic", true, false},
      {"enable speaker", "enable speaker", true, false},
      {"mic client format", "mic client format", true, false},
      {"speaker client format", "speaker client format", true, false},
      {"input callback", "input callback", true, false},
      {"render callback", "render callback", true, false},
      {"initialize", "initialize", true, false},
      {"agc", "agc", true, true},
      {"bypass", "bypass", true, true},
      {"start", "start", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    VpioRig rig;
    // The same text goes into the script and is expected back word for word as the error's cause.
    // The step and call names differ only for "find component" and "new instance".
    const std::string cause = std::string("PulseAudio: ") + c.call + " refused";
    rig.script->fail(c.call, cause);
    auto started = rig.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), AudioError(AudioError::Vpio{c.step, cause}));
    EXPECT_EQ(started.error().message(), std::string("voice processing unit: ") + c.step + " failed (" + cause + ")");
    const auto calls = rig.script->calls();
    // Exact counts catch a second dispose as well as a forgotten one.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "dispose"), c.unit_made ? 1 : 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "uninitialize"), c.initialized ? 1 : 0);
    // This holds for the "start" row too: a unit whose start was refused never ran, so it is not
    // stopped.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop"), 0);
    EXPECT_FALSE(rig.script->running());
    // The rig keeps one reference itself; a count above 1 would mean that something from the
    // failed start still holds the stats.
    EXPECT_EQ(rig.stats.use_count(), 1) << "the stats must be released";
    if (c.unit_made) {
      EXPECT_EQ(calls.back(), "dispose");
    }
  }
}

TEST(VpioSetup, ConfiguresTheUnitInOrderWithExactValues) {
  VpioRig rig;
  // AGC is on here, unlike in the rig's default settings, so "agc=1" below shows that the caller's
  // value reaches the unit.
  auto vpio = rig.start({48000, true, false, true});
  ASSERT_TRUE(vpio) << vpio.error().message();
  const auto calls = rig.script->calls();
  const std::vector<std::string> expected_prefix = {"find",
                                                    "new",
                                                    "enable mic",
                                                    "enable speaker",
                                                    "mic client format 48000",
                                                    "speaker client format 48000",
                                                    "input callback",
                                                    "render callback",
                                                    "initialize",
                                                    "max frames",
                                                    "agc=1",
                                                    "bypass=0",
                                                    "ducking=1/10",
                                                    "start"};
  // The slice below takes as many entries as the prefix has; with fewer calls recorded its end
  // iterator would lie past the vector's end.
  ASSERT_GE(calls.size(), expected_prefix.size());
  // Only the beginning is compared, so calls recorded after "start" do not matter here.
  EXPECT_EQ(
      std::vector<std::string>(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(expected_prefix.size())),
      expected_prefix);

  // Read back after start.
  const Vpio& unit = **vpio;
  EXPECT_EQ(unit.hw_in_rate(), 48000.0);
  EXPECT_EQ(unit.hw_in_channels(), 1u);
  EXPECT_EQ(unit.hw_out_rate(), 48000.0);
  EXPECT_EQ(unit.hw_out_channels(), 2u);
  EXPECT_EQ(unit.agc(), true);
  EXPECT_EQ(unit.bypass_read_back(), false);
  // The same pair that was recorded as "ducking=1/10" on the way in.
  EXPECT_EQ(unit.ducking(), (std::pair{true, 10u}));
  // The status is kept apart from the read-back: the unit already reads back as not bypassed, yet
  // the status is still Pending, and this test has fired no callback.
  EXPECT_EQ(unit.bypass_status(), BypassState::Pending);
}

TEST(VpioSetup, MaximumFramesDecideTheScratch) {
  struct Case {
    std::optional<std::uint32_t> read;
    std::uint32_t max_frames;
    std::size_t scratch;
  };
  // The scratch never goes below 4096: a maximum of 1156 gives 4096, an unreadable one counts as 0
  // and also gives 4096, and 8192 raises it to 8192.
  for (const auto& c : {Case{1156, 1156, 4096}, Case{std::nullopt, 0, 4096}, Case{8192, 8192, 8192}}) {
    VpioRig rig;
    rig.script->set_max_frames(c.read);
    auto vpio = rig.start();
    ASSERT_TRUE(vpio);
    EXPECT_EQ((*vpio)->max_frames(), c.max_frames);
    EXPECT_EQ((*vpio)->scratch_len(), c.scratch);
  }
}

TEST(VpioSetup, DuckingAndReadBacksAreBestEffort) {
  VpioRig rig;
  // A refused ducking call must not fail the start, whereas a refused "agc" or "bypass" call does.
  // For those two only the read-back fails here, which leaves their values empty.
  rig.script->fail("ducking", "no ducking here");
  rig.script->fail_read("agc");
  rig.script->fail_read("bypass");
  // Only the microphone's format is missing, so its rate and channel count read 0 while the
  // speaker still reports its two channels.
  rig.script->set_hardware_format(Bus::Mic, std::nullopt);
  auto vpio = rig.start();
  ASSERT_TRUE(vpio) << vpio.error().message();
  EXPECT_EQ((*vpio)->ducking(), std::nullopt);
  EXPECT_EQ((*vpio)->agc(), std::nullopt);
  EXPECT_EQ((*vpio)->bypass_read_back(), std::nullopt);
  EXPECT_EQ((*vpio)->hw_in_rate(), 0.0);
  EXPECT_EQ((*vpio)->hw_in_channels(), 0u);
  EXPECT_EQ((*vpio)->hw_out_channels(), 2u);

  // Without ducking wanted nothing is set.
  VpioRig plain;
  // The unit is a temporary and is gone after this statement; its calls stay readable because the
  // rig holds the script.
  ASSERT_TRUE(plain.start({48000, false, false, false}));
  const auto calls = plain.script->calls();
  // Matched by prefix because the call is recorded together with its values.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("ducking"); }),
            0);
}

TEST(VpioSetup, DropStopsUninitializesAndDisposesInThatOrder) {
  VpioRig rig;
  auto vpio = rig.start();
  ASSERT_TRUE(vpio);
  EXPECT_TRUE(rig.script->running());
  // Resets the unique_ptr inside the expected, which destroys the unit while the rig, its script
  // and its stats live on to be examined.
  vpio->reset();
  const auto calls = rig.script->calls();
  const auto stop = index_of(calls, "stop");
  ASSERT_LT(stop, calls.size());
  // Comparing through to the end of the list also shows that nothing is called after "dispose".
  EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(stop), calls.end()),
            (std::vector<std::string>{"stop", "uninitialize", "dispose"}));
  EXPECT_EQ(rig.stats.use_count(), 1);
  EXPECT_FALSE(rig.script->fire_input(480)) << "no callback after the drop";
}

}  // namespace
}  // namespace dovrin::audio
