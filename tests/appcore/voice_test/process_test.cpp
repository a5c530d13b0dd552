// Processing the voice test's recording: frame counts, the cut delay, progress and build failures, on a
// delay-line suppressor for the arithmetic and on the real light and strong suppressors.

#include "appcore/voice_test/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>

#include "client/audio/models.h"

namespace dovrin::appcore::voice_test {
namespace {

using audio::NsMode;

// Delays its input by a chosen number of samples, so that a correct cut gives back the recording.
class DelayLine final : public audio::NoiseSuppressor {
 public:
  explicit DelayLine(std::uint32_t delay) : delay_(delay), line_(delay, 0.0f) {}
  void process_hop(std::span<const float, audio::kNsHop> in, std::span<float, audio::kNsHop> out) override {
    for (std::size_t i = 0; i < audio::kNsHop; ++i) {
      line_.push_back(in[i]);
      out[i] = line_.front();
      line_.pop_front();
    }
  }
  std::uint32_t delay_samples() const override { return delay_; }
  std::uint32_t history_samples() const override { return delay_; }
  void reset() override { line_.assign(delay_, 0.0f); }

 private:
  std::uint32_t delay_;
  std::deque<float> line_;
};

Build delay_lines(std::uint32_t delay, std::vector<NsMode>* built = nullptr) {
  return [=](NsMode mode) -> audio::BuildResult {
    if (built) built->push_back(mode);
    if (mode == NsMode::strong(6.0f))
      return std::unexpected(audio::AudioError(audio::AudioError::Ns{"strong:6", "no model"}));
    return std::make_unique<DelayLine>(delay);
  };
}

std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 1000) / 1000.0f;
  return v;
}

TEST(ProcessTest, FrameCounts) {
  struct Case {
    std::size_t samples;
    std::uint32_t delay;
    std::size_t frames;
  };
  for (const auto& c : std::vector<Case>{{480'000, 480, 501},
                                         {480'000, 0, 500},
                                         {0, 0, 0},
                                         {0, 1, 1},
                                         {1, 0, 1},
                                         {960, 0, 1},
                                         {959, 1, 1},
                                         {960, 1, 2}}) {
    EXPECT_EQ(frame_count(c.samples, c.delay), c.frames) << c.samples << " + " << c.delay;
  }
}

TEST(ProcessTest, EachClipIsTheRecordingWithTheDelayCut) {
  for (std::uint32_t delay : {0u, 1u, 480u, 1000u}) {
    SCOPED_TRACE(delay);
    const auto recording = ramp(5000);
    std::vector<float> progress;
    const std::vector<NsMode> modes = {NsMode::off(), NsMode::light(), NsMode::strong(100.0f)};
    auto clips = process_all_with_progress(
        recording, modes, [&](float p) { progress.push_back(p); }, delay_lines(delay));
    ASSERT_TRUE(clips) << clips.error();
    ASSERT_EQ(clips->size(), 3u);
    for (const auto& clip : *clips) EXPECT_EQ(*clip, recording);
    const std::size_t frames = frame_count(recording.size(), delay);
    ASSERT_EQ(progress.size(), 3 * frames);
    EXPECT_EQ(progress[2 * frames - 1], 2.0f / 3.0f);  // (1 + 1) / 3 after the second mode's last frame
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_TRUE(std::ranges::is_sorted(progress));
  }
}

TEST(ProcessTest, ReusedClipBuffersGiveTheSameClipsAndSpareHeldOnes) {
  // Recordings of other lengths and other content through suppressors of other delays, one pool: a
  // sample left over from an earlier run, or a write into a clip still held, shows.
  struct Case {
    std::size_t samples;
    std::uint32_t delay;
    float offset;
  };
  ClipPool pool(6);
  std::vector<std::pair<std::vector<float>, std::vector<Clip>>> held;
  for (const Case& c : std::vector<Case>{{5000, 0, 0.5f}, {5000, 1000, 0.25f}, {4000, 480, 0.75f}, {5000, 1, 0.125f}}) {
    SCOPED_TRACE(c.samples);
    auto recording = ramp(c.samples);
    for (float& s : recording) s += c.offset;
    auto clips = process_all_with_progress(recording, {NsMode::off(), NsMode::light(), NsMode::strong(100.0f)}, nullptr,
                                           delay_lines(c.delay), &pool);
    ASSERT_TRUE(clips) << clips.error();
    for (const auto& clip : *clips) EXPECT_EQ(*clip, recording);
    // Every other run's clips stay held, as the flow holds a test's clips until the next recording.
    if (held.size() % 2 == 0) {
      held.emplace_back(std::move(recording), std::move(*clips));
    } else {
      held.emplace_back();
    }
  }
  for (const auto& [recording, clips] : held) {
    for (const auto& clip : clips) EXPECT_EQ(*clip, recording);
  }
}

TEST(ProcessTest, AnEmptyRecordingRunsNoFrame) {
  std::vector<float> progress;
  auto clips = process_all_with_progress(
      {}, {NsMode::off(), NsMode::light()}, [&](float p) { progress.push_back(p); }, delay_lines(0));
  ASSERT_TRUE(clips);
  ASSERT_EQ(clips->size(), 2u);
  EXPECT_TRUE(clips->at(0)->empty());
  EXPECT_TRUE(progress.empty());
}

TEST(ProcessTest, AMissingSuppressorStopsAtItsMode) {
  std::vector<NsMode> built;
  auto clips = process_all_with_progress(ramp(960), {NsMode::off(), NsMode::strong(6.0f), NsMode::light()}, nullptr,
                                         delay_lines(0, &built));
  ASSERT_FALSE(clips);
  EXPECT_EQ(clips.error().message(), "noise suppression strong:6: no model");
  EXPECT_EQ(built, (std::vector<NsMode>{NsMode::off(), NsMode::strong(6.0f)}));
}

TEST(ProcessTest, RealSuppressorsGiveClipsOfTheRecordingsLength) {
  using audio::models::ModelFile;
  if (audio::models::file(ModelFile::RnnoiseStd).empty() || audio::models::file(ModelFile::DfnEncoder).empty()) {
    GTEST_SKIP() << "built without the noise-suppression models";
  }
  // One second of a tone in noise.
  std::vector<float> recording(48'000);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < recording.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.1f;
    recording[i] =
        0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * static_cast<float>(i) / 48000.0f) + noise;
  }
  const std::vector<NsMode> modes = audio::ns::available_modes();
  auto processor_clips = processor()(recording, modes, nullptr);
  ASSERT_TRUE(processor_clips) << processor_clips.error();
  ASSERT_EQ(processor_clips->size(), modes.size());
  EXPECT_EQ(*processor_clips->at(0), recording);  // off passes through with no delay
  for (std::size_t m = 1; m < modes.size(); ++m) {
    SCOPED_TRACE(modes[m].text());
    const auto& clip = *processor_clips->at(m);
    ASSERT_EQ(clip.size(), recording.size());
    EXPECT_NE(clip, recording);
    double energy = 0;
    for (float s : clip) energy += double(s) * s;
    EXPECT_GT(energy, 0.0);  // the tone survives the cut delay
  }
}

}  // namespace
}  // namespace dovrin::appcore::voice_test
