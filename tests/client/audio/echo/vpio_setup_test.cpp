// Starting and tearing down the voice-processing unit over the scripted fake: every set-up step's
// failure with its exact error text and teardown, the values the unit is configured with, the
// read-backs, and the drop order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/audio/echo/vpio.h"
#include "runtime/log.h"
#include "tests/client/audio/echo/vpio_rig.h"

namespace dovrin::audio {
namespace {

using Script = FakeVoiceScript;

std::size_t index_of(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

TEST(VpioSetup, EveryFailingStepNamesItselfAndTearsDownWhatWasMade) {
  struct Case {
    const char* step;
    OsStatus status;
    std::function<void(Script&)> fail;
    bool unit_made;    // the instance exists and must be disposed
    bool initialized;  // initialize succeeded and must be undone
  };
  const std::vector<Case> cases = {
      {"find component", -1, [](Script& s) { s.set_component_present(false); }, false, false},
      {"new instance", -3000, [](Script& s) { s.fail_new_instance(-3000); }, false, false},
      {"enable mic", -10879, [](Script& s) { s.fail_set(UnitProperty::EnableIO, UnitScope::Input, 1, -10879); }, true,
       false},
      {"enable speaker", -10877,
       [](Script& s) { s.fail_set(UnitProperty::EnableIO, UnitScope::Output, 0, -10877); }, true, false},
      {"mic client format", -10868,
       [](Script& s) { s.fail_set(UnitProperty::StreamFormat, UnitScope::Output, 1, -10868); }, true, false},
      {"speaker client format", -10868,
       [](Script& s) { s.fail_set(UnitProperty::StreamFormat, UnitScope::Input, 0, -10868); }, true, false},
      {"input callback", -50, [](Script& s) { s.fail_set(UnitProperty::InputCallback, UnitScope::Global, 1, -50); },
       true, false},
      {"render callback", -50, [](Script& s) { s.fail_set(UnitProperty::RenderCallback, UnitScope::Input, 0, -50); },
       true, false},
      {"initialize", -10875, [](Script& s) { s.fail_call("initialize", -10875); }, true, false},
      {"agc", -10879,
       [](Script& s) { s.fail_set(UnitProperty::VoiceProcessingEnableAgc, UnitScope::Global, 0, -10879); }, true,
       true},
      {"bypass", 1852797029,
       [](Script& s) { s.fail_set(UnitProperty::BypassVoiceProcessing, UnitScope::Global, 0, 1852797029); }, true,
       true},
      {"start", -66635, [](Script& s) { s.fail_call("start", -66635); }, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    VpioRig rig;
    c.fail(*rig.script);
    auto started = rig.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), AudioError(AudioError::Vpio{c.step, c.status}));
    EXPECT_EQ(started.error().message(),
              std::string("voice processing unit: ") + c.step + " failed (OSStatus " + std::to_string(c.status) + ")");
    const auto calls = rig.script->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "dispose"), c.unit_made ? 1 : 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "uninitialize"), c.initialized ? 1 : 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop"), 0);
    EXPECT_FALSE(rig.script->running());
    EXPECT_EQ(rig.stats.use_count(), 1) << "the stats must be released";
    if (c.unit_made) {
      EXPECT_EQ(calls.back(), "dispose");
    }
  }
}

TEST(VpioSetup, ConfiguresTheUnitInOrderWithExactValues) {
  VpioRig rig;
  auto vpio = rig.start({48000, true, false, true});
  ASSERT_TRUE(vpio) << vpio.error().message();
  const auto calls = rig.script->calls();
  const std::vector<std::string> expected_prefix = {
      "find",          "new",          "set 2003/1/1=1", "set 2003/2/0=1", "set 8/2/1",    "set 8/1/0", "set 2005/0/1",
      "set 23/1/0",    "initialize",   "get 14/0/0",     "set 2101/0/0=1", "set 2100/0/0=0", "set 2108/0/0",
      "start"};
  ASSERT_GE(calls.size(), expected_prefix.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(expected_prefix.size())),
            expected_prefix);

  // The client format: 48 kHz, 'lpcm', float | packed | non-interleaved, one 4-byte mono frame per packet.
  for (auto [scope, element] : {std::pair{UnitScope::Output, 1u}, std::pair{UnitScope::Input, 0u}}) {
    auto bytes = rig.script->value(UnitProperty::StreamFormat, scope, element);
    ASSERT_TRUE(bytes);
    auto format = value_from<StreamDescription>(*bytes);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->sample_rate, 48000.0);
    EXPECT_EQ(format->format_id, 0x6c70636du);
    EXPECT_EQ(format->format_flags, 0x29u);
    EXPECT_EQ(format->bytes_per_packet, 4u);
    EXPECT_EQ(format->frames_per_packet, 1u);
    EXPECT_EQ(format->bytes_per_frame, 4u);
    EXPECT_EQ(format->channels_per_frame, 1u);
    EXPECT_EQ(format->bits_per_channel, 32u);
    EXPECT_EQ(format->reserved, 0u);
  }
  auto ducking = value_from<DuckingConfiguration>(
      *rig.script->value(UnitProperty::OtherAudioDuckingConfiguration, UnitScope::Global, 0));
  ASSERT_TRUE(ducking);
  EXPECT_EQ(*ducking, (DuckingConfiguration{1, 10}));

  // Read back after start.
  const Vpio& unit = **vpio;
  EXPECT_EQ(unit.hw_in_rate(), 48000.0);
  EXPECT_EQ(unit.hw_in_channels(), 1u);
  EXPECT_EQ(unit.hw_out_rate(), 48000.0);
  EXPECT_EQ(unit.hw_out_channels(), 2u);
  EXPECT_EQ(unit.agc(), true);
  EXPECT_EQ(unit.bypass_read_back(), false);
  EXPECT_EQ(unit.ducking(), (std::pair{true, 10u}));
  EXPECT_EQ(unit.bypass_status(), BypassState::Pending);
}

TEST(VpioSetup, MaximumFramesDecideTheScratch) {
  struct Case {
    std::optional<std::uint32_t> read;
    std::uint32_t max_frames;
    std::size_t scratch;
  };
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
  rig.script->fail_set(UnitProperty::OtherAudioDuckingConfiguration, UnitScope::Global, 0, -10879);
  rig.script->fail_get(UnitProperty::VoiceProcessingEnableAgc, UnitScope::Global, 0, -10879);
  rig.script->fail_get(UnitProperty::BypassVoiceProcessing, UnitScope::Global, 0, -10879);
  rig.script->set_hardware_format(true, std::nullopt);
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
  ASSERT_TRUE(plain.start({48000, false, false, false}));
  const auto calls = plain.script->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "set 2108/0/0"), 0);
}

TEST(VpioSetup, DropStopsUninitializesAndDisposesInThatOrder) {
  VpioRig rig;
  auto vpio = rig.start();
  ASSERT_TRUE(vpio);
  EXPECT_TRUE(rig.script->running());
  vpio->reset();
  const auto calls = rig.script->calls();
  const auto stop = index_of(calls, "stop");
  ASSERT_LT(stop, calls.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(stop), calls.end()),
            (std::vector<std::string>{"stop", "uninitialize", "dispose"}));
  EXPECT_EQ(rig.stats.use_count(), 1);
  EXPECT_EQ(rig.script->fire_input(480), unit_status::kUninitialized) << "no callback after the drop";
}

}  // namespace
}  // namespace dovrin::audio
