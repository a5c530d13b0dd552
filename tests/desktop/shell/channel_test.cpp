#include "desktop/shell/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace dovrin::desktop::shell {
namespace {

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t fill = 1) { return std::vector<std::uint8_t>(n, fill); }

TEST(Channel, MessagesKeepTheirOrderAndWakeOncePerTake) {
  int wakes = 0;
  Channel ch("main", 3, [&] { ++wakes; });
  ASSERT_TRUE(ch.send(bytes(1, 'a')));
  ASSERT_TRUE(ch.send(bytes(2, 'b')));
  EXPECT_EQ(wakes, 1);
  auto taken = ch.take();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].data, bytes(1, 'a'));
  EXPECT_EQ(taken[1].data, bytes(2, 'b'));
  EXPECT_EQ(taken[1].bytes, 2u);
  ASSERT_TRUE(ch.send(bytes(1)));
  EXPECT_EQ(wakes, 2);
}

TEST(Channel, TheBoundCountsMessagesUntilThePageHasThem) {
  Channel ch("main", 1, [] {});
  for (std::size_t i = 0; i < Channel::kMaxMessages; ++i) ASSERT_TRUE(ch.send(bytes(10)));
  auto full = ch.send(bytes(10));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "the channel is full");
  // Taken but not yet delivered still counts.
  auto taken = ch.take();
  EXPECT_FALSE(ch.send(bytes(10)));
  ch.delivered(taken[0].bytes);
  EXPECT_TRUE(ch.send(bytes(10)));
}

TEST(Channel, TheByteBoundAndTheOversizedMessage) {
  Channel ch("main", 1, [] {});
  ASSERT_TRUE(ch.send(bytes(Channel::kMaxBytes - 100)));
  EXPECT_EQ(ch.send(bytes(101)).error(), "the channel is full");
  EXPECT_TRUE(ch.send(bytes(100)));
  Channel other("main", 2, [] {});
  EXPECT_EQ(other.send(bytes(Channel::kMaxBytes + 1)).error(), "the message is larger than a channel holds");
}

TEST(Channel, AClosedChannelDropsItsQueueAndRefusesSends) {
  Channel ch("main", 1, [] {});
  ASSERT_TRUE(ch.send(bytes(5)));
  ch.close();
  EXPECT_TRUE(ch.closed());
  EXPECT_TRUE(ch.take().empty());
  EXPECT_EQ(ch.send(bytes(5)).error(), "the channel is closed");
}

TEST(Channel, SendersOnManyThreadsNeverPassTheBound) {
  Channel ch("main", 1, [] {});
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (ch.send(bytes(1000))) ++accepted;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted.load(), static_cast<int>(Channel::kMaxMessages));
  EXPECT_EQ(ch.take().size(), Channel::kMaxMessages);
}

}  // namespace
}  // namespace dovrin::desktop::shell
