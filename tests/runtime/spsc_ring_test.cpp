#include "runtime/spsc_ring.h"

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace dovrin::rt {
namespace {

TEST(SpscRing, PushesWhatFitsAndPopsInOrderAcrossTheWrap) {
  auto [tx, rx] = spsc_ring<int>(5);
  EXPECT_EQ(tx.capacity(), 5u);
  EXPECT_EQ(tx.vacant_len(), 5u);

  const std::vector<int> a{1, 2, 3, 4};
  EXPECT_EQ(tx.push_slice(a), 4u);
  std::vector<int> out(3);
  EXPECT_EQ(rx.pop_slice(out), 3u);
  EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));

  // 1 queued, 4 free: of 6 offered only 4 fit, and they wrap around the end of the storage.
  const std::vector<int> b{5, 6, 7, 8, 9, 10};
  EXPECT_EQ(tx.push_slice(b), 4u);
  EXPECT_EQ(rx.occupied_len(), 5u);
  EXPECT_EQ(tx.vacant_len(), 0u);
  EXPECT_FALSE(tx.push(11));

  std::vector<int> all(8, -1);
  EXPECT_EQ(rx.pop_slice(all), 5u);
  EXPECT_EQ(all, (std::vector<int>{4, 5, 6, 7, 8, -1, -1, -1}));
  EXPECT_FALSE(rx.pop().has_value());

  EXPECT_TRUE(tx.push(42));
  EXPECT_EQ(rx.pop(), 42);
  EXPECT_EQ(rx.pop_slice(all), 0u);
}

TEST(SpscRing, ClearDropsQueuedElements) {
  auto [tx, rx] = spsc_ring<float>(4);
  const float samples[] = {0.1f, 0.2f, 0.3f};
  tx.push_slice(samples);
  rx.clear();
  EXPECT_EQ(rx.occupied_len(), 0u);
  EXPECT_EQ(tx.vacant_len(), 4u);
}

TEST(SpscRing, ZeroCapacityBecomesOne) {
  auto [tx, rx] = spsc_ring<int>(0);
  EXPECT_EQ(tx.capacity(), 1u);
  EXPECT_TRUE(tx.push(1));
  EXPECT_FALSE(tx.push(2));
}

// How a side of the concurrent test waits for the other: by sleeping a moment. Yielding instead
// starves a side that shares its core with a busy process (a loaded machine): each yield hands that
// process a whole time slice, and the 2 million values took minutes instead of a fraction of a second.
void wait_for_the_other_side() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

// A producer and a consumer on two threads move a long counting sequence through a small ring in
// uneven slices; every element arrives once and in order.
TEST(SpscRing, ConcurrentProducerAndConsumerKeepOrder) {
  constexpr std::uint32_t kTotal = 2'000'000;
  auto [tx, rx] = spsc_ring<std::uint32_t>(61);
  std::thread producer([tx = std::move(tx)]() mutable {
    std::vector<std::uint32_t> chunk(17);
    std::uint32_t next = 0;
    while (next < kTotal) {
      const std::size_t want = std::min<std::size_t>(chunk.size(), kTotal - next);
      for (std::size_t i = 0; i < want; ++i) chunk[i] = next + static_cast<std::uint32_t>(i);
      const std::size_t pushed = tx.push_slice(std::span<const std::uint32_t>(chunk.data(), want));
      next += static_cast<std::uint32_t>(pushed);
      if (pushed == 0) wait_for_the_other_side();
    }
  });
  std::vector<std::uint32_t> buffer(23);
  std::uint32_t expected = 0;
  bool in_order = true;
  while (expected < kTotal) {
    const std::size_t popped = rx.pop_slice(buffer);
    for (std::size_t i = 0; i < popped; ++i) in_order &= buffer[i] == expected++;
    if (popped == 0) wait_for_the_other_side();
  }
  producer.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(rx.occupied_len(), 0u);
}

}  // namespace
}  // namespace dovrin::rt
