// Suppressors run their hops without allocating: this test binary counts every operator new made by
// the testing thread while counting is on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "client/audio/ns/deep_filter.h"
#include "client/audio/models.h"
#include "tests/client/audio/ns/ns_signals.h"

// The replacement operators below pair malloc with free; the compiler cannot see that when it inlines
// them next to a new-expression.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool g_counting = false;
thread_local std::size_t g_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dovrin::audio {
namespace {

std::size_t allocations_in_hops(NoiseSuppressor& s, const std::vector<float>& signal) {
  std::array<float, kNsHop> out{};
  for (std::size_t at = 0; at < 10 * kNsHop; at += kNsHop) {  // settle first
    s.process_hop(std::span<const float, kNsHop>(signal.data() + at, kNsHop), out);
  }
  g_allocations = 0;
  g_counting = true;
  for (std::size_t at = 10 * kNsHop; at + kNsHop <= signal.size(); at += kNsHop) {
    s.process_hop(std::span<const float, kNsHop>(signal.data() + at, kNsHop), out);
  }
  g_counting = false;
  return g_allocations;
}

TEST(HopAllocation, DeepFilterAndPassthroughNeverAllocateInAHop) {
  auto noise = ns_signals::noise(ns_signals::Noise::Pink, 48000, 5);
  for (float& v : noise) v *= 0.1f;
  {  // the counter sees allocations
    g_allocations = 0;
    g_counting = true;
    std::vector<float> probe(16);
    g_counting = false;
    EXPECT_EQ(g_allocations, 1u);
  }
  Passthrough p;
  EXPECT_EQ(allocations_in_hops(p, noise), 0u);
  if (models::file(models::ModelFile::DfnEncoder).empty()) GTEST_SKIP() << "built without the DeepFilterNet3 model";
  auto d = DeepFilter::create(100);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(allocations_in_hops(**d, noise), 0u);
}

}  // namespace
}  // namespace dovrin::audio
