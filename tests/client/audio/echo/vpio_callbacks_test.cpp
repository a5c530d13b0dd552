// The unit's two callbacks driven by hand: microphone limits and failures, the speaker's refill and
// underrun rule, and the copy into further buffers.

#include <gtest/gtest.h>

#include <bit>
#include <numeric>
#include <vector>

#include "tests/client/audio/echo/vpio_rig.h"

namespace dovrin::audio {
namespace {

// The statistics keep the peak as the bit pattern of a float in an integer atomic, so the bits are
// reinterpreted and not converted.
float peak(const std::atomic<std::uint32_t>& word) { return std::bit_cast<float>(word.load()); }

// Sample i is start * (i + 1): with the default start the values rise from 0.001, none is zero and
// no two are equal. A shifted, repeated or silenced sample therefore shows in a comparison.
std::vector<float> ramp(std::size_t n, float start = 0.001f) {
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = start * static_cast<float>(i + 1);
  return samples;
}

TEST(VpioInput, RendersTheMicrophoneIntoTheCaptureRing) {
  VpioRig rig;
  auto vpio = rig.start();
  ASSERT_TRUE(vpio);
  const auto mic = ramp(480);
  rig.script->queue_mic(mic);
  EXPECT_TRUE(rig.script->fire_input(480));
  std::vector<float> got(480);
  ASSERT_EQ(rig.capture.pop_slice(got), 480u);
  EXPECT_EQ(got, mic);
  EXPECT_EQ(rig.stats->input_callbacks.load(), 1u);
  EXPECT_EQ(rig.stats->input_frames.load(), 480u);
  EXPECT_EQ(rig.stats->input_last_frames.load(), 480u);
  // The last of the 480 ramp samples is the largest: 480 * 0.001.
  EXPECT_FLOAT_EQ(peak(rig.stats->input_peak), 0.48f);
}

TEST(VpioInput, LimitsAndFailuresAreCounted) {
  struct Case {
    const char* name;
    std::size_t capacity;
    std::uint32_t frames;
    const char* render_failure;  // the render's cause when it fails, else empty
    std::uint64_t dropped;
    std::uint64_t other_errors;
    std::size_t captured;
    std::size_t mic_left;  // queued microphone samples the render did not take
  };
  // Each case starts with 5000 queued microphone samples, and mic_left is what remains after one
  // callback. The scratch-sized render takes 4096 and leaves 904. The full ring still costs the
  // queue all 1200 rendered samples, leaving 3800, though only 1000 fit and 200 are dropped.
  const std::vector<Case> cases = {
      // Larger than the 4096-sample scratch: dropped whole, nothing rendered.
      {"oversized", 12032, 5000, "", 5000, 0, 0, 5000},
      // Exactly the scratch: rendered.
      {"scratch-sized", 12032, 4096, "", 0, 0, 4096, 904},
      // A failed render is counted and its status returned to the unit.
      {"render fails", 12032, 480, "PulseAudio: Connection terminated", 0, 1, 0, 5000},
      // A full capture ring loses the samples that do not fit.
      {"ring full", 1000, 1200, "", 200, 0, 1000, 3800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VpioRig rig;
    auto vpio = rig.start({48000, false, false, true}, c.capacity);
    ASSERT_TRUE(vpio);
    rig.script->queue_mic(std::vector<float>(5000, 0.5f));
    rig.script->fail("render", c.render_failure);
    const UnitResult result = rig.script->fire_input(c.frames);
    if (*c.render_failure == '\0') {
      EXPECT_TRUE(result);
    } else {
      EXPECT_EQ(result, std::unexpected(UnitError{c.render_failure})) << "the render's error goes back to the unit";
    }
    EXPECT_EQ(rig.stats->input_callbacks.load(), 1u);
    EXPECT_EQ(rig.stats->input_frames.load(), c.frames);
    EXPECT_EQ(rig.stats->input_dropped.load(), c.dropped);
    EXPECT_EQ(rig.stats->other_errors.load(), c.other_errors);
    EXPECT_EQ(rig.capture.occupied_len(), c.captured);
    // What the render did not take is still queued: drain it through a fresh input callback.
    rig.script->fail("render", "");
    // The ring is emptied first so that samples captured by the callback under test are not
    // counted as left over.
    std::size_t left = 0;
    while (rig.capture.occupied_len() > 0) (void)rig.capture.pop();
    // Ten rounds of 1000 ask for twice the 5000 samples that can be left at most. Each round fits
    // both the scratch and the smallest ring of 1000, and is popped before the next, so the
    // draining itself drops nothing.
    for (int i = 0; i < 10; ++i) {
      (void)rig.script->fire_input(1000);
      std::vector<float> chunk(1000);
      const std::size_t n = rig.capture.pop_slice(chunk);
      // Only samples of the queued value 0.5 count, so what a render delivers once the queue has
      // run dry does not add to the sum.
      left += static_cast<std::size_t>(std::count(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n), 0.5f));
    }
    EXPECT_EQ(left, c.mic_left);
  }
}

// Plays `frames` through the render callback with one buffer.
std::vector<float> play(VpioRig& rig, std::uint32_t frames) {
  // Prefilled with -1, which is neither silence nor a queued value, so a sample the callback
  // leaves unwritten is noticed.
  std::vector<std::vector<float>> out{std::vector<float>(frames, -1.0f)};
  EXPECT_TRUE(rig.script->fire_render(frames, out));
  return out[0];
}

TEST(VpioRender, SilentUntil20msQueuedThenPlaysAndRefillsAfterAnUnderrun) {
  VpioRig rig;
  auto vpio = rig.start();
  ASSERT_TRUE(vpio);
  // One sample short of the threshold of 960, which is 20 ms at 48 kHz.
  const auto queued = ramp(959);
  rig.playback.push_slice(queued);
  // 959 < 960: silence, nothing popped.
  auto out = play(rig, 512);
  EXPECT_EQ(out, std::vector<float>(512, 0.0f));
  EXPECT_EQ(rig.stats->output_played_frames.load(), 0u);
  EXPECT_EQ(rig.playback.occupied_len(), 959u);
  // One more sample reaches the threshold: the ring plays in order.
  rig.playback.push(0.96f);
  out = play(rig, 512);
  EXPECT_EQ(out, std::vector<float>(queued.begin(), queued.begin() + 512));
  EXPECT_EQ(rig.stats->output_played_frames.load(), 512u);
  // 448 left, 512 asked with refill clear: 448 play, 64 zero, one underrun.
  out = play(rig, 512);
  // The ramp's samples 512 to 958 fill the first 447 places; the single sample pushed later
  // follows at index 447.
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 447), std::vector<float>(queued.begin() + 512, queued.end()));
  EXPECT_EQ(out[447], 0.96f);
  EXPECT_EQ(std::vector<float>(out.begin() + 448, out.end()), std::vector<float>(64, 0.0f));
  EXPECT_EQ(rig.stats->underruns.load(), 1u);
  // 512 + 448: the 64 zeros that fill up the buffer do not count as played.
  EXPECT_EQ(rig.stats->output_played_frames.load(), 960u);
  // Refilling again: 500 queued is not enough.
  rig.playback.push_slice(ramp(500));
  out = play(rig, 512);
  EXPECT_EQ(out, std::vector<float>(512, 0.0f));
  EXPECT_EQ(rig.stats->output_played_frames.load(), 960u);
  EXPECT_EQ(rig.stats->output_callbacks.load(), 4u);
  // Four callbacks of 512 each: the silent ones count as output frames too, while the played count
  // stays at 960.
  EXPECT_EQ(rig.stats->output_frames.load(), 2048u);
  EXPECT_EQ(rig.stats->output_last_frames.load(), 512u);
  // The peak is kept over callbacks: 0.96 was the last sample played, and the silent callback
  // after it does not lower it.
  EXPECT_FLOAT_EQ(peak(rig.stats->output_peak), 0.96f);
}

TEST(VpioRender, UnderrunOf500In512ThenWaitsFor960) {
  VpioRig rig;
  auto vpio = rig.start();
  ASSERT_TRUE(vpio);
  // Exactly the threshold, so the first callback plays at once: 960 - 460 leaves 500, which then
  // fall 12 short of 512.
  rig.playback.push_slice(std::vector<float>(960, 0.1f));
  (void)play(rig, 460);  // refill clears, 500 remain
  auto out = play(rig, 512);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0.1f), 500);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 12);
  EXPECT_EQ(rig.stats->underruns.load(), 1u);
  // The underrun emptied the ring, so these 959 are all it holds and the callback stays silent;
  // the one sample pushed next makes it play.
  rig.playback.push_slice(std::vector<float>(959, 0.2f));
  EXPECT_EQ(play(rig, 512), std::vector<float>(512, 0.0f));
  rig.playback.push(0.2f);
  EXPECT_EQ(play(rig, 512), std::vector<float>(512, 0.2f));
}

TEST(VpioRender, BuffersAndSizes) {
  struct Case {
    const char* name;
    std::uint32_t frames;
    std::vector<std::size_t> sizes;  // samples per buffer
    std::size_t played;
  };
  const std::vector<Case> cases = {
      {"two buffers get the same samples", 480, {480, 480}, 480},
      {"a smaller second buffer gets what fits", 480, {480, 100}, 480},
      {"a smaller first buffer limits the frames", 480, {300, 480}, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VpioRig rig;
    auto vpio = rig.start();
    ASSERT_TRUE(vpio);
    // More than the threshold and more than a case asks for, so neither the refill rule nor an
    // underrun plays a part here.
    const auto queued = ramp(2000);
    rig.playback.push_slice(queued);
    std::vector<std::vector<float>> out;
    for (auto size : c.sizes) out.emplace_back(size, -1.0f);
    ASSERT_TRUE(rig.script->fire_render(c.frames, out));
    EXPECT_EQ(rig.stats->output_played_frames.load(), c.played);
    // The last frame count follows what was played, not what was asked: 300 and not 480 when the
    // first buffer is the smaller one.
    EXPECT_EQ(rig.stats->output_last_frames.load(), c.played);
    EXPECT_EQ(out[0], std::vector<float>(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(c.sizes[0])));
    // The second buffer gets the smaller of the played frames and its own size. With sizes 480 and
    // 100 that is 100; with 300 and 480 it is 300, and the remaining 180 samples must keep their
    // -1.
    const std::size_t copied = std::min(c.played, c.sizes[1]);
    EXPECT_EQ(std::vector<float>(out[1].begin(), out[1].begin() + static_cast<std::ptrdiff_t>(copied)),
              std::vector<float>(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(copied)));
    EXPECT_EQ(std::count(out[1].begin() + static_cast<std::ptrdiff_t>(copied), out[1].end(), -1.0f),
              static_cast<std::ptrdiff_t>(c.sizes[1] - copied))
        << "nothing past the played frames is written";
  }
}

// Both a list without buffers and a list whose only buffer has no samples must answer success and
// leave the callback count at zero, so they are turned away before any counting.
TEST(VpioRender, AnAbsentOrEmptyListIsIgnored) {
  VpioRig rig;
  auto vpio = rig.start();
  ASSERT_TRUE(vpio);
  std::vector<std::vector<float>> none;
  EXPECT_TRUE(rig.script->fire_render(480, none));
  std::vector<std::vector<float>> empty{std::vector<float>()};
  EXPECT_TRUE(rig.script->fire_render(480, empty));
  EXPECT_EQ(rig.stats->output_callbacks.load(), 0u);
}

}  // namespace
}  // namespace dovrin::audio
