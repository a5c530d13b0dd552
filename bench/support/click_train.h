#pragma once
// The click train of the delay benchmarks and the pairing of its onsets: 10 ms clicks of 1 kHz at
// 48 kHz, one every 500 ms, found again in a recording by their onsets.
//
//   auto train = bench::click_train(24);                 // what to play
//   auto sent = bench::onsets(left, 1, 0, 0.3f);         // in the recordings, one channel each
//   auto heard = bench::onsets(right, 1, 0, 0.05f);
//   auto delays = bench::pair_onsets(sent, heard);       // in samples, one per click heard

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace dovrin::bench {

inline constexpr std::size_t kClickRate = 48000;
inline constexpr std::size_t kClickEvery = kClickRate / 2;

// `count` clicks, the first 500 ms in, then one every 500 ms, and a second of silence after the last.
std::vector<float> click_train(std::size_t count);

// Sample indices (frames) of the onsets on one channel of interleaved `samples` with `channels`
// channels: the first sample above `threshold` after at least 200 ms below it.
std::vector<std::size_t> onsets(std::span<const float> samples, std::size_t channels, std::size_t channel,
                                float threshold);

// For every onset in `sent`, the first onset in `heard` after it, when it comes less than `within`
// frames later: pairs of (sent onset, delay in frames).
std::vector<std::pair<std::size_t, std::size_t>> pair_onsets(const std::vector<std::size_t>& sent,
                                                             const std::vector<std::size_t>& heard,
                                                             std::size_t within = kClickEvery);

}  // namespace dovrin::bench
