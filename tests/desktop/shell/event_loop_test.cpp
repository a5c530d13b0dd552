// The GLib event-loop base: order of posted work, waiting posts, quitting and the signals.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "desktop/shell/event_loop.h"

namespace dovrin::desktop {
namespace {

TEST(EventLoopTest, PostedTasksRunOnTheMainThreadInOrderAndWaitingPostsReturnAfterTheirTask) {
  EventLoop loop;
  std::vector<int> order;  // main thread only
  std::thread::id ran_on;
  std::thread poster;
  const int status = loop.run(
      [&] {
        order.push_back(0);
        EXPECT_TRUE(loop.post_and_wait([&] { order.push_back(1); }));  // inline on the main thread
        poster = std::thread([&] {
          for (int i = 2; i < 50; ++i) loop.post([&order, i] { order.push_back(i); });
          EXPECT_TRUE(loop.post_and_wait([&] {
            ran_on = std::this_thread::get_id();
            order.push_back(50);
          }));
          loop.quit(3);
        });
      },
      [&] { order.push_back(99); });
  poster.join();
  EXPECT_EQ(status, 3);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  ASSERT_EQ(order.size(), 52u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(order.back(), 99);
  // After the end every post fails and a waiting post does not hang.
  EXPECT_FALSE(loop.post([] {}));
  std::thread late([&] { EXPECT_FALSE(loop.post_and_wait([] {})); });
  late.join();
}

// The program builds its windows on a thread of its own and runs the loop on the process's first thread:
// work the loop runs must still count as the main thread's, or a waiting post from it would wait on itself.
TEST(EventLoopTest, TheThreadRunningTheLoopIsTheMainThreadEvenWhenAnotherMadeIt) {
  std::unique_ptr<EventLoop> loop;
  std::thread maker([&] { loop = std::make_unique<EventLoop>(); });
  maker.join();
  bool inner = false;
  const int status = loop->run(
      [&] {
        EXPECT_TRUE(loop->on_main_thread());
        EXPECT_TRUE(loop->post_and_wait([&] { inner = true; }));  // inline: no wait on itself
        loop->quit(0);
      },
      {});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(inner);
  std::thread other([&] { EXPECT_FALSE(loop->on_main_thread()); });
  other.join();
}

TEST(EventLoopTest, AQuitBeforeRunStopsTheLoopAtOnceAndTheFirstStatusHolds) {
  EventLoop loop;
  loop.quit(7);
  loop.quit(1);
  bool exited = false;
  EXPECT_EQ(loop.run([] {}, [&] { exited = true; }), 7);
  EXPECT_TRUE(exited);
}

TEST(EventLoopTest, SigtermAndSigintEndTheLoopWithStatusZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    EventLoop loop;
    EXPECT_EQ(loop.run([&] { ::raise(signal); }, nullptr), 0) << signal;
  }
}

}  // namespace
}  // namespace dovrin::desktop
