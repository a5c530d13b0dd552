#pragma once
// The blind order of the voice test's modes, drawn from the core's xorshift64 generator.

#include <cstdint>
#include <utility>
#include <vector>

namespace dovrin::appcore::voice_test {

// One step of xorshift64 (13, 7, 17) on `state`, which must not be zero; returns the new state.
std::uint64_t xorshift64(std::uint64_t& state);

// `items` in a shuffled order (Fisher-Yates from the back, one generator step per swap). Lists of zero
// or one element come back unchanged and leave `state` alone.
template <class T>
std::vector<T> shuffle(std::vector<T> items, std::uint64_t& state) {
  for (std::size_t i = items.size(); i-- > 1;) {
    const std::uint64_t j = xorshift64(state) % (i + 1);
    std::swap(items[i], items[j]);
  }
  return items;
}

}  // namespace dovrin::appcore::voice_test
