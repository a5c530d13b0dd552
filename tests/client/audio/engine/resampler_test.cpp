// The fixed-chunk converter: exact output chunks on the fixed side, the sizes it reports, and that a
// tone keeps its frequency and level.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "client/audio/engine/resampler.h"
#include "tests/support/pulse_daemon.h"

namespace dovrin::audio {
namespace {

// Drives the converter through long runs of calls and checks frame counts, tone level and reported
// delay. Chunks of a tone come from `sine`, which takes the absolute index of its first sample, so
// consecutive chunks join without a phase jump. With the output side fixed, the caller asks
// input_frames_next before each call and feeds exactly that many; with the input side fixed, it
// feeds 960 and sizes its buffer by output_frames_max. Tones are measured over the last 100 of
// 1500 calls, clear of the start.
std::vector<float> sine(double frequency, double rate, std::size_t start, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] =
        static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(start + i) / rate));
  }
  return out;
}

TEST(Resampler, FixedOutputGivesExactlyOneChunkPerCallAtEveryRate) {
  for (std::uint32_t rate : {44100u, 22050u, 11025u, 16000u, 8000u, 96000u, 32000u, 88200u}) {
    SCOPED_TRACE(rate);
    auto made = Resampler::create(rate, 48000, 960, 3, 1, Resampler::Fixed::Output);
    ASSERT_TRUE(made) << made.error();
    Resampler& r = *made;
    EXPECT_EQ(r.output_frames_max(), 960u);
    // The input for 960 output frames, rounded up: 44100 Hz needs exactly 882, while 11025 Hz
    // needs 220.5 and so reports 221.
    EXPECT_EQ(r.input_frames_max(), (960u * rate + 47999) / 48000);
    std::vector<float> out(960);
    std::vector<float> tone_out;
    std::size_t fed = 0;
    // 30 s of calls: well past the pattern probed at build time.
    for (int call = 0; call < 1500; ++call) {
      // The need has to be asked anew for each call, because it is not constant when the ratio
      // leaves a fraction: 11025 Hz averages 220.5 frames a call.
      const std::size_t need = r.input_frames_next();
      ASSERT_LE(need, r.input_frames_max());
      auto in = sine(440.0, rate, fed, need);
      auto done = r.process(in, out);
      ASSERT_TRUE(done) << "call " << call << ": " << done.error();
      ASSERT_EQ(*done, 960u);
      fed += need;
      // The last 100 calls give 96000 frames, two seconds, which hold whole cycles of both the 440
      // Hz and the 1000 Hz measured below.
      if (call >= 1400) tone_out.insert(tone_out.end(), out.begin(), out.end());
    }
    EXPECT_EQ(r.shortfalls(), 0u);
    EXPECT_LT(r.primed_frames(), 3840u);  // under 80 ms even for 8 kHz
    // Over whole seconds the input taken matches the rate exactly.
    EXPECT_EQ(fed, 30u * rate);
    EXPECT_NEAR(testing::tone_amplitude(tone_out, 440.0, 48000.0), 0.5, 0.01);
    // Nothing was fed at 1000 Hz, so a level here would be distortion or joins between chunks.
    EXPECT_LT(testing::tone_amplitude(tone_out, 1000.0, 48000.0), 0.001);
  }
}

TEST(Resampler, FixedInputTakesOneChunkAndStaysWithinItsLargestOutput) {
  for (std::uint32_t rate : {44100u, 16000u, 96000u}) {
    SCOPED_TRACE(rate);
    auto made = Resampler::create(48000, rate, 960, 3, 1, Resampler::Fixed::Input);
    ASSERT_TRUE(made) << made.error();
    Resampler& r = *made;
    EXPECT_EQ(r.input_frames_next(), 960u);
    EXPECT_EQ(r.input_frames_max(), 960u);
    std::vector<float> out(r.output_frames_max());
    std::vector<float> tail;
    std::size_t produced = 0;
    for (int call = 0; call < 1500; ++call) {
      auto in = sine(1000.0, 48000.0, static_cast<std::size_t>(call) * 960, 960);
      auto done = r.process(in, out);
      ASSERT_TRUE(done) << done.error();
      ASSERT_LE(*done, r.output_frames_max());
      produced += *done;
      // The buffer is sized for the largest output, so only the first *done samples belong to this
      // call.
      if (call >= 1400) tail.insert(tail.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*done));
    }
    // All but the converter's own delay (a few milliseconds) has come out.
    EXPECT_LE(produced, 30u * rate);
    // The allowance is 20 ms of output: at 44100 Hz that is 882 frames, so at least 1322118 of
    // 1323000 must have come out.
    EXPECT_GE(produced, 30u * rate - rate / 50);
    EXPECT_NEAR(testing::tone_amplitude(tail, 1000.0, rate), 0.5, 0.01);
  }
}

// The reported delay is measured, not assumed: a click as the last input sample of a call must come
// out that much output time after everything handed out so far, on both fixed sides.
TEST(Resampler, AClickComesOutAfterTheReportedDelay) {
  struct Case {
    std::uint32_t from, to;
    Resampler::Fixed fixed;
  };
  for (const Case c : {Case{44100, 48000, Resampler::Fixed::Output}, Case{16000, 48000, Resampler::Fixed::Output},
                       Case{48000, 44100, Resampler::Fixed::Input}, Case{48000, 96000, Resampler::Fixed::Input}}) {
    SCOPED_TRACE(fmt::format("{} -> {} Hz", c.from, c.to));
    auto made = Resampler::create(c.from, c.to, 960, 3, 1, c.fixed);
    ASSERT_TRUE(made) << made.error();
    Resampler& r = *made;
    std::vector<float> out(r.output_frames_max());
    std::vector<float> heard;
    double delay_frames = 0.0;
    std::size_t handed_out = 0;
    for (int call = 0; call < 60; ++call) {
      std::vector<float> in(r.input_frames_next(), 0.0f);
      // With the click on the last sample, no later input of the same call adds to the distance
      // measured.
      if (call == 20) in.back() = 1.0f;
      auto done = r.process(in, out);
      ASSERT_TRUE(done) << done.error();
      heard.insert(heard.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*done));
      if (call == 20) {
        // Taken after this call's output was appended, so the delay counts from the end of what
        // the caller already holds.
        handed_out = heard.size();
        delay_frames = r.delay_ms() * c.to / 1000.0;
      }
    }
    EXPECT_GT(delay_frames, 0.0);
    const auto peak = std::ranges::max_element(heard, {}, [](float v) { return std::abs(v); });
    const double came_out = static_cast<double>(peak - heard.begin()) - static_cast<double>(handed_out);
    // The division is between integers: 16000 to 48000 allows 2 + 3 frames, 48000 to 44100 allows
    // 2 + 0.
    EXPECT_NEAR(came_out, delay_frames, 2.0 + c.to / c.from);
  }
}

TEST(Resampler, RejectsUnusableArgumentsAndShortBuffers) {
  EXPECT_FALSE(Resampler::create(0, 48000, 960, 3, 1, Resampler::Fixed::Output));
  EXPECT_FALSE(Resampler::create(44100, 48000, 0, 3, 1, Resampler::Fixed::Output));
  EXPECT_FALSE(Resampler::create(44100, 48000, 960, 0, 1, Resampler::Fixed::Output));
  auto stereo = Resampler::create(44100, 48000, 960, 3, 2, Resampler::Fixed::Output);
  ASSERT_FALSE(stereo);
  EXPECT_EQ(stereo.error(), "2 channels, only 1 is supported");

  auto r = Resampler::create(44100, 48000, 960, 3, 1, Resampler::Fixed::Output);
  ASSERT_TRUE(r);
  // 882 input frames make 960 output frames at this ratio, so the two calls below are each short
  // by a single frame, one on either side.
  std::vector<float> in(882);
  std::vector<float> small(959);
  std::vector<float> out(960);
  EXPECT_FALSE(r->process(std::span<const float>(in).first(881), out));
  EXPECT_FALSE(r->process(in, small));
}

}  // namespace
}  // namespace dovrin::audio
