// The backlog rule alone: levels in, samples to drop out.

#include "client/audio/backlog/backlog.h"

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace dovrin::audio {
namespace {

struct Case {
  const char* name;
  std::vector<std::size_t> levels;  // one window's low points
  std::size_t keep;
  std::size_t due;  // due after the window
};

// Only what stayed queued through every low point of the window counts, less what is kept in hand.
TEST(Backlog, TheLeastLevelOfAWindowAboveWhatIsKeptIsDue) {
  const Case cases[] = {
      {"a queue that runs down to its margin keeps everything", {900, 240, 700, 480}, 240, 0},
      {"a queue that never comes below 1200 owes all above the margin", {1700, 1200, 1460, 1200}, 240, 960},
      {"nothing kept in hand: a least level of 300 is all backlog", {780, 300, 780, 300}, 0, 300},
      {"one empty moment clears the window", {2000, 2000, 0, 2000}, 0, 0},
  };
  for (const auto& c : cases) {
    Backlog backlog(c.levels.size(), c.keep);
    for (auto level : c.levels) EXPECT_EQ(backlog.observe(level, false), 0u) << c.name;
    EXPECT_EQ(backlog.due(), c.due) << c.name;
  }
}

TEST(Backlog, ADueDropWaitsForQuietButNotLongerThanItsPatience) {
  Backlog backlog(4, 0, 2);
  for (int i = 0; i < 4; ++i) backlog.observe(500, false);
  ASSERT_EQ(backlog.due(), 500u);
  // Loud: held back through two more windows, then dropped anyway.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(backlog.observe(600, false), 0u) << i;
  EXPECT_EQ(backlog.observe(600, false), 500u);
  EXPECT_EQ(backlog.due(), 0u);
  // The next window is measured afresh; a quiet moment drops at once.
  for (int i = 0; i < 4; ++i) backlog.observe(800, false);
  ASSERT_EQ(backlog.due(), 800u);
  EXPECT_EQ(backlog.observe(900, true), 800u);
  EXPECT_EQ(backlog.dropped(), 1300u);
}

TEST(Backlog, ADropNeverTakesTheQueueBelowWhatIsKept) {
  Backlog backlog(2, 100);
  backlog.observe(1000, false);
  backlog.observe(1000, false);
  ASSERT_EQ(backlog.due(), 900u);
  // The queue has emptied meanwhile: only what lies above the margin goes.
  EXPECT_EQ(backlog.observe(400, true), 300u);
  backlog.reset();
  EXPECT_EQ(backlog.due(), 0u);
}

}  // namespace
}  // namespace dovrin::audio
