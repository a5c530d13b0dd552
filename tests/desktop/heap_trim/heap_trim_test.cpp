#include "desktop/heap_trim/heap_trim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace dovrin::desktop {
namespace {

constexpr std::size_t kMiB = 1u << 20;

// What a painting thread leaves behind: on a thread of its own (so in an arena of its own), `bytes`
// in blocks under the size the allocator maps on their own, written to, then all freed but the last,
// which keeps the freed ones off the top of the heap, where free() alone would give them back. The
// last block is returned, for the caller to free.
void* leave_freed_blocks_in_an_arena(std::size_t bytes = 32 * kMiB) {
  void* kept = nullptr;
  std::thread([&] {
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < bytes / (64 * 1024); ++i) {
      blocks.push_back(std::malloc(64 * 1024));
      std::memset(blocks.back(), 1, 64 * 1024);
    }
    kept = blocks.back();
    blocks.pop_back();
    for (void* b : blocks) std::free(b);
  }).join();
  return kept;
}

TEST(HeapTrim, FreedBlocksInsideAnArenaGoBackPastTheThresholdAndOnlyOnceTheProcessGrewAgain) {
  void* first = leave_freed_blocks_in_an_arena();
  ASSERT_GE(HeapTrim::held_free_bytes(), 30 * kMiB);
  const std::size_t before = HeapTrim::resident_anonymous_bytes();
  ASSERT_GT(before, 32 * kMiB);

  HeapTrim high(1024 * kMiB);
  EXPECT_FALSE(high.run()) << "less has grown and is held free than the threshold";
  EXPECT_GE(HeapTrim::resident_anonymous_bytes() + 4 * kMiB, before) << "under the threshold nothing goes back";

  HeapTrim trim(16 * kMiB);
  EXPECT_TRUE(trim.run());
  EXPECT_LE(HeapTrim::resident_anonymous_bytes() + 28 * kMiB, before)
      << "the freed blocks' pages are no longer resident";
  EXPECT_FALSE(trim.run()) << "the freed blocks are still counted as held free, but nothing grew since";

  void* second = leave_freed_blocks_in_an_arena();
  EXPECT_TRUE(trim.run()) << "the process grew again and holds it free";

  std::free(first);
  std::free(second);
}

// A share at its height: on a thread of its own, `bytes` in blocks under the size the allocator maps on
// their own, written to and kept in use; the caller frees them.
std::vector<void*> keep_blocks_in_use(std::size_t bytes) {
  std::vector<void*> blocks;
  std::thread([&] {
    for (std::size_t i = 0; i < bytes / (64 * 1024); ++i) {
      blocks.push_back(std::malloc(64 * 1024));
      std::memset(blocks.back(), 1, 64 * 1024);
    }
  }).join();
  return blocks;
}

TEST(HeapTrim, BlocksFreedAfterATrimAtTheHeightGoBackThoughTheProcessDidNotGrow) {
  std::vector<void*> in_use = keep_blocks_in_use(48 * kMiB);
  void* freed_early = leave_freed_blocks_in_an_arena();
  HeapTrim trim(16 * kMiB);
  ASSERT_TRUE(trim.run()) << "the early freed blocks go back, the blocks in use stay";

  // All but the last block freed: the others lie below it, inside the heap, and stay resident.
  for (std::size_t i = 0; i + 1 < in_use.size(); ++i) std::free(in_use[i]);
  const std::size_t before = HeapTrim::resident_anonymous_bytes();
  EXPECT_TRUE(trim.run()) << "48 MiB more are held free than when the last run looked";
  EXPECT_LE(HeapTrim::resident_anonymous_bytes() + 40 * kMiB, before) << "the freed blocks' pages went back";
  EXPECT_FALSE(trim.run()) << "nothing was freed or grew since";

  std::free(in_use.back());
  std::free(freed_early);
}

TEST(HeapTrim, WhatABurstFreedUnderTheThresholdGoesBackOnTheFirstQuietRunAfterIt) {
  HeapTrim trim(1024 * kMiB);
  trim.note_busy();
  EXPECT_FALSE(trim.run()) << "the burst has only begun";

  // Frames keep coming while the burst frees less than the threshold.
  void* freed = leave_freed_blocks_in_an_arena(12 * kMiB);
  trim.note_busy();
  EXPECT_FALSE(trim.run()) << "the burst goes on";
  const std::size_t before = HeapTrim::resident_anonymous_bytes();

  EXPECT_TRUE(trim.run()) << "nothing came since the last run: the burst is over";
  EXPECT_LE(HeapTrim::resident_anonymous_bytes() + 9 * kMiB, before) << "the burst's freed pages went back";
  EXPECT_FALSE(trim.run()) << "one trim for one burst";

  trim.note_busy();
  EXPECT_FALSE(trim.run());
  EXPECT_TRUE(trim.run()) << "the next burst ends with a trim of its own";

  std::free(freed);
}

}  // namespace
}  // namespace dovrin::desktop
