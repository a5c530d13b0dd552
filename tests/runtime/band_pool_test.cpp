#include "runtime/band_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/support/threads.h"

namespace dovrin::rt {
namespace {

TEST(BandPool, EveryBandOfEveryRunIsDoneOnceBeforeRunReturns) {
  // Runs back to back with changing band counts: a helper still on the previous run, or one that
  // takes a band of the next run as one of the last, does a band twice, misses one or is late.
  for (const int helpers : {0, 1, 3}) {
    auto pool = BandPool::create("band-test", helpers);
    ASSERT_TRUE(pool);
    for (int run = 0; run < 500; ++run) {
      const int bands = 1 + run % 37;
      std::vector<std::atomic<int>> done(static_cast<std::size_t>(bands));
      pool->run(bands, [&](int band) { done[static_cast<std::size_t>(band)].fetch_add(1); });
      for (int band = 0; band < bands; ++band)
        ASSERT_EQ(done[static_cast<std::size_t>(band)].load(), 1)
            << "band " << band << " of " << bands << " in run " << run << " with " << helpers << " helpers";
    }
    pool->run(0, [](int) { FAIL() << "no band to do"; });
  }
}

TEST(PictureBandRows, EvenAtLeastSixteenAndAboutFourBandsAThread) {
  const struct {
    int rows, threads, expected;
  } cases[] = {{1080, 4, 68}, {1080, 1, 270}, {720, 4, 46}, {17, 4, 16}, {1, 1, 16}, {1081, 3, 92}, {100, 0, 26}};
  for (const auto& c : cases)
    EXPECT_EQ(picture_band_rows(c.rows, c.threads), c.expected) << c.rows << " rows on " << c.threads;
}

TEST(BandPool, HelpersAreNamedAndEndWithThePool) {
  {
    auto pool = BandPool::create("band-helper", 3);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->helpers(), 3);
    int named = 0;
    for (const auto& name : process_thread_names()) named += name == "band-helper";
    EXPECT_EQ(named, 3);
    BandPool moved = std::move(*pool);
    std::atomic<int> sum{0};
    moved.run(8, [&](int band) { sum += band; });
    EXPECT_EQ(sum.load(), 28);
  }
  EXPECT_TRUE(testing::threads_gone({"band-helper"}));
}

}  // namespace
}  // namespace dovrin::rt
