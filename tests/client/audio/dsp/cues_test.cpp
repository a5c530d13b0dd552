/*
 * Checks the rendered cue sounds at 48 samples per millisecond. The whole bank is held to fixed
 * lengths and a peak limit, one single-note cue is compared with an independent double-precision
 * formula, and a two-note cue with the sum of its notes rendered alone.
 */
#include "client/audio/dsp/cues.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace dovrin::audio {
namespace {

TEST(Cues, LengthsOfEveryCue) {
  // Ordered by the numeric value of Cue, because the loop casts the index.
  const std::size_t lengths[kCueCount] = {6240, 5760, 5760, 6240, 5040, 5040, 5760, 5760, 1200, 1200};
  const CueBank bank = CueBank::render();
  for (std::size_t i = 0; i < kCueCount; ++i) {
    const auto cue = static_cast<Cue>(i);
    EXPECT_EQ(bank[cue].size(), lengths[i]) << cue_name(cue);
    // Every cue stays well inside full scale, even where two notes overlap.
    EXPECT_LT(std::ranges::max(bank[cue], {}, [](float s) { return std::abs(s); }), 0.5f) << cue_name(cue);
  }
  EXPECT_EQ(cue_name(Cue::PttOff), "PttOff");
  EXPECT_EQ(cue_name(Cue::Join), "Join");
}

// The tone formula evaluated in double precision from the note's own values.
double reference(const CueNote& note, double t) {
  const double n = std::trunc(note.duration_ms * 48.0);
  const double attack = std::min(t / 192.0, 1.0);
  const double fall = 1.0 - t / n;
  const double f = note.freq_hz;
  // The two sines together stay within 1 + 0.15, so dividing by 1.15 keeps one note within 0.25
  // and two overlapping notes within 0.5.
  return attack * 0.25 * fall * fall *
         (std::sin(2 * M_PI * f * t / 48000.0) + 0.15 * std::sin(4 * M_PI * f * t / 48000.0)) / 1.15;
}

TEST(Cues, PttOnFollowsTheToneFormula) {
  const auto notes = cues::notes(Cue::PttOn);
  ASSERT_EQ(notes.size(), 1u);
  const auto s = cues::render(notes);
  ASSERT_EQ(s.size(), 1200u);
  EXPECT_EQ(s[0], 0.0f);
  // At t = 1199 of 1200 the squared fall is about 7e-7, so the note fades out instead of being cut
  // off.
  EXPECT_LT(std::abs(s.back()), 1e-6f);
  float peak = 0.0f;
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_NEAR(s[i], reference(notes[0], static_cast<double>(i)), 2e-5) << i;
    peak = std::max(peak, std::abs(s[i]));
  }
  EXPECT_LT(peak, 0.25f);
  EXPECT_GT(peak, 0.15f);
}

TEST(Cues, JoinOverlapHoldsTheSumOfBothNotes) {
  const auto notes = cues::notes(Cue::Join);
  ASSERT_EQ(notes.size(), 2u);
  const auto all = cues::render(notes);
  const auto first = cues::render(notes.subspan(0, 1));
  // Start zero gives the second note without its offset. In the cue it spans samples 2640 to 6240,
  // overlapping the first for 3360 - 2640 = 720.
  const CueNote second_only[] = {{notes[1].freq_hz, 0.0f, notes[1].duration_ms}};
  const auto second = cues::render(second_only);
  ASSERT_EQ(all.size(), 6240u);
  ASSERT_EQ(first.size(), 3360u);
  ASSERT_EQ(second.size(), 3600u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const float a = i < first.size() ? first[i] : 0.0f;
    const float b = i >= 2640 ? second[i - 2640] : 0.0f;
    ASSERT_FLOAT_EQ(all[i], a + b) << i;
  }
  // In the overlap both notes sound.
  EXPECT_NE(first[3000], 0.0f);
  EXPECT_NE(second[3000 - 2640], 0.0f);
}

TEST(Cues, EmptyNoteListRendersNothing) { EXPECT_TRUE(cues::render({}).empty()); }

}  // namespace
}  // namespace dovrin::audio
