/*
 * Covers the texts of audio errors, the measuring and display of levels, and the limits on gain.
 * Levels are in dB with -100 as the floor, which also stands for silence and for a reset state.
 * The meter tests feed frames in order, since what is shown depends on the frames before; push
 * takes samples, while step takes a level already in dB.
 */
#include "client/audio/errors.h"
#include "client/audio/voice/codec.h"
#include "client/audio/dsp/gain.h"
#include "client/audio/dsp/levels.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace dovrin::audio {
namespace {

TEST(AudioError, MessagesOfEveryKind) {
  struct Case {
    AudioError error;
    const char* text;
  };
  const Case cases[] = {
      {AudioError::NoDefault{Side::Input}, "no default input device"},
      {AudioError::NoF32{Side::Output},
       "output device has no f32 config at its native rate or 48 kHz; choose another default device"},
      {AudioError::Device{Side::Input, "stream is gone"}, "input device: stream is gone"},
      {AudioError::Resampler{44100, 48000, "bad ratio"}, "resampler 44100 Hz \u2192 48000 Hz: bad ratio"},
      {AudioError::Spawn{"Resource temporarily unavailable"}, "spawn thread: Resource temporarily unavailable"},
      {opus_error(-1), "opus: invalid argument"},
      {AudioError::NsMode{"loud"}, "noise suppression mode \"loud\": expected off, light, strong or strong:<6-100 dB>"},
      {AudioError::NsMode{"a\"b\\c\n"},
       "noise suppression mode \"a\\\"b\\\\c\\n\": expected off, light, strong or strong:<6-100 dB>"},
      {AudioError::Ns{"strong:100", "model wants 44100 Hz, hop 480, 1 ch"},
       "noise suppression strong:100: model wants 44100 Hz, hop 480, 1 ch"},
      {AudioError::Vpio{"start", "PulseAudio: Connection refused"},
       "voice processing unit: start failed (PulseAudio: Connection refused)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
  // The index is the zero-based place of the kind, so adding one ahead of Spawn would shift it.
  EXPECT_EQ(AudioError(AudioError::Spawn{"x"}).index(), 4u);
  // The kind counts in the comparison even when the text is the same.
  EXPECT_NE(AudioError(AudioError::Spawn{"x"}), AudioError(AudioError::Opus{"x"}));
  ASSERT_NE(AudioError(AudioError::Ns{"off", "m"}).as<AudioError::Ns>(), nullptr);
}

TEST(Levels, FrameDb) {
  struct Case {
    std::vector<float> samples;
    float db;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A constant frame of 0.1 gives 20·log10(0.1) = -20 dB, and the sign makes no difference. 1e-9
  // would be -180 dB and is raised to the floor; an empty frame and NaN also give the floor.
  const Case cases[] = {
      {{}, -100.0f},
      {std::vector<float>(960, 0.0f), -100.0f},
      {std::vector<float>(960, 1.0f), 0.0f},
      {std::vector<float>(960, -1.0f), 0.0f},
      {std::vector<float>(960, 0.1f), -20.0f},
      {std::vector<float>(960, 1e-9f), -100.0f},  // below the floor
      {std::vector<float>(960, nan), -100.0f},
  };
  for (const auto& c : cases) EXPECT_NEAR(level::frame_db(c.samples), c.db, 1e-4) << c.samples.size();
}

TEST(Levels, MeterHoldsTenFramesThenFalls) {
  const std::vector<float> loud(960, 0.1f), quiet(960, 0.0f);
  LevelMeter m;
  EXPECT_NEAR(m.push(loud), -20.0f, 1e-4);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(m.push(quiet), -20.0f, 1e-4) << i;
  float expected = -20.0f;
  // From -20 the fall of 1.5 dB a frame takes 54 frames; the last step is cut short at -100, which
  // also ends this loop.
  while (expected > -100.0f) {
    expected = std::max(expected - 1.5f, -100.0f);
    EXPECT_NEAR(m.push(quiet), expected, 1e-3);
  }
  EXPECT_EQ(m.push(quiet), -100.0f);

  // A falling meter is raised at once by a frame at its level and holds again for ten frames.
  LevelMeter f;
  f.step(-20.0f);
  // Ten of these frames are held and four fall: -20 - 4 × 1.5 = -26.
  for (int i = 0; i < 14; ++i) f.step(-100.0f);
  EXPECT_NEAR(f.shown_db, -26.0f, 1e-4);
  EXPECT_EQ(f.step(-26.0f), -26.0f);
  // A frame equal to the shown level restarts the hold, which is why ten more quiet frames leave
  // -26 in place.
  EXPECT_EQ(f.held_for, 0u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.step(-80.0f), -26.0f);
  // The eleventh quiet frame falls by 1.5. Another full step would reach -29, so a frame at -28
  // stops it there.
  EXPECT_EQ(f.step(-80.0f), -27.5f);
  // The fall never goes below the frame's own level.
  EXPECT_EQ(f.step(-28.0f), -28.0f);
}

TEST(Levels, InputLevelsResetAndLoad) {
  InputLevels l;
  // Three different values, so that fields mixed up in load would show.
  l.pre_db = -3.0f;
  l.post_db = -4.0f;
  l.post_frame_db = -5.0f;
  l.transmitting = true;
  auto v = l.load();
  EXPECT_EQ(v.pre_db, -3.0f);
  EXPECT_EQ(v.post_db, -4.0f);
  EXPECT_EQ(v.post_frame_db, -5.0f);
  EXPECT_TRUE(v.transmitting);
  l.reset();
  v = l.load();
  EXPECT_EQ(v.pre_db, -100.0f);
  EXPECT_EQ(v.post_db, -100.0f);
  EXPECT_EQ(v.post_frame_db, -100.0f);
  EXPECT_FALSE(v.transmitting);
}

TEST(Levels, SpeakerSnapshotSkipsRepeatedUsersAndEmptySlots) {
  SpeakerLevels t;
  EXPECT_TRUE(t.snapshot().empty());
  t.set(3, 7, -12.5f);
  t.set(5, 0xffffffffu, -100.0f);  // a real user id with all ones in its upper half
  t.set(9, 7, -30.0f);
  t.set(12, 2, -0.0f);
  t.set(16, 9, 0.0f);  // out of range: ignored
  using E = std::pair<std::uint32_t, float>;
  // Entries come in slot order and the lowest slot of a user wins, so user 7 reads -12.5 from slot
  // 3, not -30 from slot 9.
  EXPECT_EQ(t.snapshot(), (std::vector<E>{{7, -12.5f}, {0xffffffffu, -100.0f}, {2, -0.0f}}));
  t.clear(3);
  // With slot 3 empty, user 7 is found in slot 9 and moves behind the user in slot 5.
  EXPECT_EQ(t.snapshot(), (std::vector<E>{{0xffffffffu, -100.0f}, {7, -30.0f}, {2, -0.0f}}));
  t.clear_all();
  EXPECT_TRUE(t.snapshot().empty());
}

TEST(Gain, ClampGain) {
  struct Case {
    float in, out;
  };
  const Case cases[] = {{-0.5f, 0.0f},
                        {3.0f, 2.0f},
                        {std::numeric_limits<float>::infinity(), 2.0f},
                        {-std::numeric_limits<float>::infinity(), 0.0f},
                        {1.4f, 1.4f},
                        {0.0f, 0.0f},
                        {2.0f, 2.0f}};
  for (const auto& c : cases) EXPECT_EQ(gain::clamp_gain(c.in), c.out) << c.in;
  // NaN fails every ordered comparison, so a plain clamp could let it through; here it becomes
  // unity gain.
  EXPECT_EQ(gain::clamp_gain(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

}  // namespace
}  // namespace dovrin::audio
