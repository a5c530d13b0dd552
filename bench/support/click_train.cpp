/*
 * Generates clicks at known positions and measures delay by finding where clicks start in two
 * recordings. onsets turns samples into ascending frame indices, the order pair_onsets needs for
 * its binary search.
 */
#include "bench/support/click_train.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dovrin::bench {

std::vector<float> click_train(std::size_t count) {
  // For 24 clicks this is 24 * 24000 + 48000 = 624000 samples, 13 s.
  std::vector<float> out(kClickEvery * count + kClickRate, 0.0f);
  for (std::size_t c = 0; c < count; ++c) {
    for (std::size_t i = 0; i < kClickRate / 100; ++i) {
      out[c * kClickEvery + kClickRate / 2 + i] = static_cast<float>(
          0.8 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / static_cast<double>(kClickRate)));
    }
  }
  return out;
}

std::vector<std::size_t> onsets(std::span<const float> samples, std::size_t channels, std::size_t channel,
                                float threshold) {
  std::vector<std::size_t> found;
  // Starts as if a second of quiet had passed, so a click at frame 0 counts. Later, the sine's
  // dips below the threshold are far shorter than the 9600 frames required, so one click gives one
  // onset.
  std::size_t quiet = kClickRate;
  for (std::size_t i = 0; i < samples.size() / channels; ++i) {
    if (std::abs(samples[channels * i + channel]) > threshold) {
      if (quiet >= kClickRate / 5) found.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return found;
}

std::vector<std::pair<std::size_t, std::size_t>> pair_onsets(const std::vector<std::size_t>& sent,
                                                             const std::vector<std::size_t>& heard,
                                                             std::size_t within) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (const std::size_t lead : sent) {
    // Strictly later: sent 24000 and heard 25200 give a delay of 1200 frames, 25 ms.
    const auto next = std::ranges::upper_bound(heard, lead);
    if (next != heard.end() && *next - lead < within) pairs.emplace_back(lead, *next - lead);
  }
  return pairs;
}

}  // namespace dovrin::bench
