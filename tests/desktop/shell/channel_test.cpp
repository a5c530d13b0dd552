#include "desktop/shell/channel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace dovrin::desktop::shell {
namespace {

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t fill = 1) { return std::vector<std::uint8_t>(n, fill); }
std::vector<std::uint8_t> held(const Channel::Pending& p) { return {p.data().begin(), p.data().end()}; }

TEST(Channel, MessagesKeepTheirOrderAndWakeOncePerTake) {
  int wakes = 0;
  Channel ch("main", 3, [&] { ++wakes; });
  ASSERT_TRUE(ch.send(bytes(1, 'a')));
  ASSERT_TRUE(ch.send(bytes(2, 'b')));
  EXPECT_EQ(wakes, 1);
  auto taken = ch.take();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(held(taken[0]), bytes(1, 'a'));
  EXPECT_EQ(held(taken[1]), bytes(2, 'b'));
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
  ch.delivered(std::move(taken[0]));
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

// The page's process reads a message from the buffer's descriptor; a buffer comes back once its message
// is delivered and carries a later one, grown when that one is larger, without touching messages still
// on their way.
TEST(Channel, DeliveredBuffersCarryLaterMessagesAndTheReaderSeesTheBytesSent) {
  Channel ch("main", 1, [] {});
  ASSERT_TRUE(ch.send(bytes(3000, 'a')));
  auto first = ch.take();
  ASSERT_EQ(first.size(), 1u);
  const int reused = first[0].buffer.fd();
  ASSERT_TRUE(ch.send(bytes(100, 'b')));  // while the first is still on its way: a buffer of its own
  auto second = ch.take();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].buffer.fd(), reused);
  EXPECT_EQ(held(first[0]), bytes(3000, 'a'));

  ch.delivered(std::move(first[0]));
  const std::size_t big = std::size_t{3} << 20;
  std::vector<std::uint8_t> large(big);
  for (std::size_t i = 0; i < big; ++i) large[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
  ASSERT_TRUE(ch.send(large));
  auto third = ch.take();
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].buffer.fd(), reused);
  EXPECT_EQ(third[0].bytes, big);
  std::vector<std::uint8_t> read(big);
  std::size_t done = 0;
  while (done < big) {
    const ssize_t got = ::pread(third[0].buffer.fd(), read.data() + done, big - done, static_cast<off_t>(done));
    ASSERT_GT(got, 0);
    done += static_cast<std::size_t>(got);
  }
  EXPECT_EQ(read, large);
  EXPECT_EQ(held(second[0]), bytes(100, 'b'));
}

TEST(Channel, SparesStayWithinTheirBound) {
  // A descriptor's number may come again once closed; the file's inode names the buffer itself.
  const auto inode = [](const Channel::Pending& p) {
    struct stat st {};
    return ::fstat(p.buffer.fd(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  Channel ch("main", 1, [] {});
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(ch.send(bytes(std::size_t{1} << 20)));
  std::vector<ino_t> delivered;
  for (auto& p : ch.take()) {
    delivered.push_back(inode(p));
    ch.delivered(std::move(p));
  }
  // Four of 1 MiB were kept (4 MiB in all); eight new messages reuse those and make four more.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(ch.send(bytes(10)));
  std::size_t reused = 0;
  for (auto& p : ch.take()) reused += std::count(delivered.begin(), delivered.end(), inode(p));
  EXPECT_EQ(reused, Channel::kMaxSpares);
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
