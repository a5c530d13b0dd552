#pragma once
// Random bytes from a fixed seed, for picture planes whose every pixel should differ from its
// neighbours (a band or stride slip then shows in the result).

#include <cstdint>
#include <random>
#include <vector>

namespace dovrin::testing {

inline std::vector<std::uint8_t> noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

}  // namespace dovrin::testing
