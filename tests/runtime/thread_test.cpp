/*
 * Checks named threads from the inside and through the process's thread list, and what each way of
 * ending one does. Latches hold the thread bodies at known points, so the checks do not race with
 * them. A stop action set on a handle runs when the handle is dropped, assigned over or stopped
 * while its thread is still joinable, but not on a plain join.
 */
#include "runtime/thread.h"
#include "tests/support/threads.h"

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
    // From here to the count_down the body is parked on `release`, so the thread is alive while
    // the list and the count are read.
    started.wait();
    EXPECT_EQ(thread.name(), "control-rx");
    EXPECT_TRUE(has_thread("control-rx"));
    EXPECT_EQ(process_thread_count(), before + 1);
    release.count_down();
  }  // destruction joins
  EXPECT_EQ(seen_inside, "control-rx");
  EXPECT_TRUE(dovrin::testing::threads_gone({"control-rx"}));
  EXPECT_EQ(process_thread_count(), before);
}

// Linux keeps a thread name in 16 bytes including the final zero, which leaves 15. In the last
// case é would take bytes 15 and 16, so it goes as a whole and 14 bytes remain.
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
  // After detach there is nothing to join, so the latch is what tells the test that the body ran.
  done.wait();
}

TEST(NamedThread, DroppingOrAssigningOverAHandleStopsItsThreadBeforeJoining) {
  // Each thread runs until its stop action opens its latch; without the action the join would hang.
  struct Worker {
    std::latch release{1};
    std::atomic<int> stops{0};
    NamedThread start(const char* name) {
      NamedThread thread = spawn_named(name, [this] { release.wait(); });
      // The action captures `this`, so a Worker must outlive the handle. It may run only once, as
      // a second count_down would take the latch below zero.
      thread.on_stop([this] {
        ++stops;
        release.count_down();
      });
      return thread;
    }
  };
  Worker dropped, assigned_over, stopped;
  { NamedThread thread = dropped.start("dropped"); }
  EXPECT_EQ(dropped.stops.load(), 1);

  NamedThread thread = assigned_over.start("assigned-over");
  // The old thread is stopped and joined within this assignment, while the new one keeps running
  // and brings its own stop action along.
  thread = stopped.start("stopped");
  EXPECT_EQ(assigned_over.stops.load(), 1);
  EXPECT_EQ(stopped.stops.load(), 0);
  thread.stop_and_join();
  EXPECT_FALSE(thread.joinable());
  thread = NamedThread();  // an ended thread is not stopped twice
  EXPECT_EQ(stopped.stops.load(), 1);

  std::atomic<int> stops{0};
  NamedThread ended = spawn_named("ended", [] {});
  ended.on_stop([&] { ++stops; });
  ended.join();  // join alone never stops
  ended = NamedThread();
  EXPECT_EQ(stops.load(), 0);
}

}  // namespace
}  // namespace dovrin::rt
