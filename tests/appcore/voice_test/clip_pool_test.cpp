// The clip buffers kept between processings: reused only when nothing else holds them, the newest kept.

#include "appcore/voice_test/clip_pool.h"

#include <gtest/gtest.h>

#include <thread>

namespace dovrin::appcore::voice_test {
namespace {

TEST(ClipPoolTest, ABufferIsTakenAgainOnlyOnceItsClipIsLetGo) {
  ClipPool pool(2);
  auto buffer = pool.take(100);
  ASSERT_EQ(buffer->size(), 100u);
  const float* memory = buffer->data();
  Clip held = pool.keep(std::move(buffer));

  auto other = pool.take(100);
  EXPECT_NE(other->data(), memory);  // the clip is still held
  pool.keep(std::move(other));

  // Let go on another thread, as the playback thread does.
  std::thread([clip = std::move(held)]() mutable { clip.reset(); }).join();
  auto again = pool.take(80);
  EXPECT_EQ(again->data(), memory);
  EXPECT_EQ(again->size(), 80u);
}

TEST(ClipPoolTest, ABufferTooSmallOrPushedOutIsNotReused) {
  ClipPool pool(2);
  std::vector<const float*> memory;
  for (std::size_t n : {10u, 20u, 30u}) {
    auto buffer = pool.take(n);
    memory.push_back(buffer->data());
    pool.keep(std::move(buffer));
  }
  // Kept: the buffers of 20 and 30 samples; the one of 10 was pushed out.
  auto big = pool.take(25);
  EXPECT_EQ(big->data(), memory[2]);
  auto small = pool.take(5);
  EXPECT_EQ(small->data(), memory[1]);
  auto fresh = pool.take(5);
  EXPECT_NE(fresh->data(), memory[1]);
  EXPECT_NE(fresh->data(), memory[2]);
}

TEST(ClipPoolTest, WithoutCapacityNothingIsKept) {
  ClipPool pool(0);
  auto buffer = pool.take(10);
  Clip clip = pool.keep(std::move(buffer));
  EXPECT_EQ(clip.use_count(), 1);
  EXPECT_EQ(clip->size(), 10u);
}

}  // namespace
}  // namespace dovrin::appcore::voice_test
