// The per-frame mixing rules: the gain ramp, clamping, the cue under the voices.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/playback.h"

namespace dovrin::session {
namespace {

Frame filled(float v) {
  Frame f;
  f.fill(v);
  return f;
}

TEST(Mixing, AVolumeChangeRampsOverExactlyOneFrameThenScales) {
  struct Case {
    float gain_now, gain;
    float first, last, next_frame;
  };
  const Case cases[] = {
      {1.0f, 0.5f, 1.0f - 0.5f / 960.0f, 0.5f, 0.5f},  // ramp down, then plain scale
      {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},                  // untouched
      {0.0f, 2.0f, 2.0f / 960.0f, 2.0f, 2.0f},         // ramp up from silence
  };
  for (const auto& c : cases) {
    Frame f = filled(1.0f);
    float now = c.gain_now;
    mix::apply_gain(f, now, c.gain);
    EXPECT_FLOAT_EQ(f[0], c.first);
    EXPECT_FLOAT_EQ(f[959], c.last);
    EXPECT_EQ(now, c.gain);
    Frame g = filled(1.0f);
    mix::apply_gain(g, now, c.gain);
    EXPECT_FLOAT_EQ(g[0], c.next_frame);
    EXPECT_FLOAT_EQ(g[500], c.next_frame);
  }
}

TEST(Mixing, SumsAreClampedAndACueLowersTheVoicesByAQuarterOfItsGain) {
  Frame mix = filled(0.7f);
  mix::add(mix, filled(0.6f));
  mix::clamp(mix);
  EXPECT_FLOAT_EQ(mix[3], 1.0f);

  // A cue of 1,000 samples at gain 0.4 over a 0.5 mix: (1 - 0.1) * 0.5 + 0.4 * 0.5 = 0.65.
  std::vector<float> cue(1000, 0.5f);
  CuePlayer player;
  player.start(audio::Cue::Mute, 0.4f);
  Frame voices = filled(0.5f);
  mix::add_cue(voices, player, cue);
  EXPECT_FLOAT_EQ(voices[0], 0.65f);
  EXPECT_EQ(player.position, 960u);
  // It ends mid-frame: only the first 40 samples change, and the player stops.
  Frame rest = filled(0.5f);
  mix::add_cue(rest, player, cue);
  EXPECT_FLOAT_EQ(rest[39], 0.65f);
  EXPECT_FLOAT_EQ(rest[40], 0.5f);
  EXPECT_FALSE(player.cue);
  EXPECT_EQ(player.position, 0u);

  // Deafened: the voices are silenced first, so only the cue is heard.
  CuePlayer loud;
  loud.start(audio::Cue::Join, 7.0f);  // clamped to 1
  EXPECT_EQ(loud.gain, 1.0f);
  Frame silent = filled(0.0f);
  mix::add_cue(silent, loud, cue);
  EXPECT_FLOAT_EQ(silent[10], 0.5f);
}

}  // namespace
}  // namespace dovrin::session
