#include "runtime/thread.h"

#include <algorithm>
#include <atomic>
#include <latch>

#include <gtest/gtest.h>

namespace dovrin::rt {
namespace {

bool has_thread(const std::string& name) {
  const auto names = process_thread_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(NamedThread, NameShowsInTheThreadListWhileRunning) {
  std::latch started(1);
  std::latch release(1);
  std::string seen_inside;
  const std::size_t before = process_thread_count();
  {
    NamedThread thread = spawn_named("control-rx", [&] {
      seen_inside = current_thread_name();
      started.count_down();
      release.wait();
    });
    started.wait();
    EXPECT_EQ(thread.name(), "control-rx");
    EXPECT_TRUE(has_thread("control-rx"));
    EXPECT_EQ(process_thread_count(), before + 1);
    release.count_down();
  }  // destruction joins
  EXPECT_EQ(seen_inside, "control-rx");
  EXPECT_FALSE(has_thread("control-rx"));
  EXPECT_EQ(process_thread_count(), before);
}

TEST(NamedThread, LongNamesAreCutToFifteenBytesOnACharacterBoundary) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"exactly-15-char", "exactly-15-char"},
      {"a-much-longer-thread-name", "a-much-longer-t"},
      {"fourteen-bytes\xC3\xA9", "fourteen-bytes"},  // the two-byte é would straddle byte 15
  };
  for (const auto& c : cases) {
    std::string seen;
    spawn_named(c.name, [&] { seen = current_thread_name(); }).join();
    EXPECT_EQ(seen, c.shown) << c.name;
  }
}

TEST(NamedThread, MoveJoinAndDetach) {
  std::atomic<int> runs{0};
  NamedThread a = spawn_named("one", [&] { ++runs; });
  NamedThread b = std::move(a);
  EXPECT_FALSE(a.joinable());
  EXPECT_TRUE(b.joinable());
  b.join();
  EXPECT_FALSE(b.joinable());
  b = spawn_named("two", [&] { ++runs; });  // assigning over an ended thread is fine
  b.join();
  EXPECT_EQ(runs.load(), 2);

  std::latch done(1);
  auto detached = try_spawn_named("three", [&] { done.count_down(); });
  ASSERT_TRUE(detached);
  detached->detach();
  EXPECT_FALSE(detached->joinable());
  done.wait();
}

}  // namespace
}  // namespace dovrin::rt
