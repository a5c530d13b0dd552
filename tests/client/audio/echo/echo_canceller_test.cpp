// The Linux unit's echo canceller on a synthetic room: the echo of the far end is removed, and a
// near-end talker alone passes unchanged.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/audio/echo/linux_voice_unit_aec.h"
#include "tests/client/audio/ns/ns_signals.h"
#include "tests/client/audio/echo/echo_measure.h"

namespace dovrin::audio {
namespace {

constexpr std::size_t kCancellerBlock = EchoCanceller::kBlock;

double energy(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return sum;
}

double db(double ratio) { return 10.0 * std::log10(ratio); }

// Runs the canceller over whole blocks; answers the processed microphone.
std::vector<float> cancel(EchoCanceller& canceller, const std::vector<float>& far, const std::vector<float>& near) {
  std::vector<float> out = near;
  for (std::size_t at = 0; at + kCancellerBlock <= far.size(); at += kCancellerBlock) {
    canceller.analyze_far(std::span<const float>(far).subspan(at, kCancellerBlock));
    canceller.process_near(std::span<float>(out).subspan(at, kCancellerBlock));
  }
  return out;
}

TEST(EchoCanceller, RemovesTheEchoAndKeepsTheNearEndTalker) {
  const auto speech = ns_signals::speech();
  ASSERT_GT(speech.size(), 48000u) << "espeak-ng produced no speech";
  const auto other = ns_signals::speech("Seven green bottles are standing on the wall, and one of them may fall.");
  ASSERT_GT(other.size(), 48000u);

  // 12 s of far-end speech only (the first 6 s converge), then 6 s of the near-end talker alone.
  const std::size_t half = 12 * 48000;
  std::vector<float> far;
  while (far.size() < half) far.insert(far.end(), speech.begin(), speech.end());
  far.resize(half);
  far.resize(half + 6 * 48000, 0.0f);
  std::vector<float> near = echo_measure::synthetic_room(far);
  std::vector<float> talker(far.size(), 0.0f);
  for (std::size_t i = half, j = 0; i < talker.size(); ++i, j = (j + 1) % other.size()) talker[i] = other[j];
  for (std::size_t i = 0; i < near.size(); ++i) near[i] += talker[i];

  auto canceller = EchoCanceller::create(false);
  ASSERT_TRUE(canceller) << canceller.error();
  const auto out = cancel(*canceller, far, near);

  const double erle = db(energy(near, 6 * 48000, half) / energy(out, 6 * 48000, half));
  // The talker alone, once the last echo has died away (200 ms).
  const std::size_t from = half + 9600;
  const double kept = db(energy(out, from, out.size()) / energy(talker, from, out.size()));
  std::printf("ERLE %.1f dB; near-end talker alone kept at %.1f dB\n", erle, kept);
  EXPECT_GE(erle, 20.0);
  EXPECT_GT(kept, -3.0) << "the near-end talker must pass while the far end is quiet";
  EXPECT_LT(kept, 3.0);
}

}  // namespace
}  // namespace dovrin::audio
