/*
 * Exercises the sender and receiver pairs that bounded and unbounded return. The first tests use
 * one thread to fix the order of values and the error for each state: full, empty, timed out or
 * disconnected. Later ones block a call in one thread and release it from another, then push many
 * messages through a small queue.
 */
#include "runtime/channel.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace dovrin::rt {
namespace {

using namespace std::chrono_literals;

TEST(Channel, BoundedTrySendReportsFullAndReceiverTakesInOrder) {
  auto [tx, rx] = bounded<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_FALSE(tx.is_full());
  EXPECT_TRUE(tx.try_send(2));
  EXPECT_TRUE(tx.is_full());
  EXPECT_EQ(tx.try_send(3).error(), SendError::Full);
  EXPECT_EQ(rx.len(), 2u);
  EXPECT_EQ(rx.try_recv().value(), 1);
  EXPECT_FALSE(tx.is_full());
  EXPECT_TRUE(tx.try_send(4));
  EXPECT_EQ(rx.recv().value(), 2);
  // A zero timeout still hands over a value that is already queued.
  EXPECT_EQ(rx.recv_timeout(0ms).value(), 4);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
}

TEST(Channel, UnboundedNeverFills) {
  auto [tx, rx] = unbounded<std::string>();
  for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(tx.try_send(std::to_string(i)));
  EXPECT_FALSE(tx.is_full());
  EXPECT_EQ(rx.len(), 10'000u);
  EXPECT_EQ(rx.recv().value(), "0");
}

TEST(Channel, ReceiverSeesAllSendersGoneOnlyAfterDraining) {
  auto [tx, rx] = unbounded<int>();
  Sender<int> second = tx;
  ASSERT_TRUE(tx.send(7));
  tx.close();
  EXPECT_FALSE(rx.senders_gone());
  ASSERT_TRUE(second.send(8));
  { Sender<int> gone = std::move(second); }
  // The copy was moved into a block that has ended, so no sender is left. This is true although 7
  // and 8 are still queued: receivers must drain the queue before they see Disconnected.
  EXPECT_TRUE(rx.senders_gone());
  EXPECT_EQ(rx.recv().value(), 7);
  EXPECT_EQ(rx.try_recv().value(), 8);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
  // The long timeout shows that a disconnected channel answers without waiting.
  EXPECT_EQ(rx.recv_timeout(1h).error(), RecvError::Disconnected);
}

TEST(Channel, SendersSeeReceiverGoneAndQueuedValuesAreDestroyed) {
  auto [tx, rx] = bounded<std::shared_ptr<int>>(4);
  auto value = std::make_shared<int>(1);
  ASSERT_TRUE(tx.send(value));
  EXPECT_EQ(value.use_count(), 2);
  EXPECT_FALSE(tx.is_disconnected());
  // Closing destroys the queued copy at once, though rx itself is still in scope, so the count
  // falls from 2 to 1.
  rx.close();
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_TRUE(tx.is_disconnected());
  EXPECT_EQ(tx.send(value).error(), SendError::Disconnected);
  EXPECT_EQ(tx.try_send(value).error(), SendError::Disconnected);
  EXPECT_EQ(value.use_count(), 1);
}

TEST(Channel, RecvTimeoutExpiresWithoutMessage) {
  auto [tx, rx] = bounded<int>(1);
  const auto start = std::chrono::steady_clock::now();
  // tx stays open here; otherwise the error would be Disconnected.
  EXPECT_EQ(rx.recv_timeout(20ms).error(), RecvError::Timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

// Blocked calls wake up: a receiver waiting without limit when the last sender goes, a sender waiting
// on a full channel when the receiver goes, and a sender waiting for room when the receiver takes.
TEST(Channel, BlockedCallsWakeOnDisconnectAndRoom) {
  {
    auto [tx, rx] = unbounded<int>();
    std::thread closer([tx = std::move(tx)]() mutable {
      // The pause gives recv time to block. Should the close come first, the result is the same,
      // so the test does not depend on timing.
      std::this_thread::sleep_for(10ms);
      tx.close();
    });
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
    closer.join();
  }
  {
    auto [tx, rx] = bounded<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::thread closer([rx = std::move(rx)]() mutable {
      std::this_thread::sleep_for(10ms);
      rx.close();
    });
    EXPECT_EQ(tx.send(2).error(), SendError::Disconnected);
    closer.join();
  }
  {
    auto [tx, rx] = bounded<int>(1);
    ASSERT_TRUE(tx.send(1));
    std::thread taker([&rx] {
      std::this_thread::sleep_for(10ms);
      EXPECT_EQ(rx.recv().value(), 1);
    });
    EXPECT_TRUE(tx.send(2));
    // Joining first keeps two threads from receiving at once.
    taker.join();
    EXPECT_EQ(rx.recv().value(), 2);
  }
}

// Several producers through a small bounded channel: every message arrives exactly once, each
// producer's messages in its own order, and the end is seen once all producers are done.
TEST(Channel, ManyProducersDeliverEverythingOnce) {
  constexpr int kProducers = 4;
  constexpr int kEach = 20'000;
  auto [tx, rx] = bounded<std::pair<int, int>>(8);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each producer owns a copy of the sender, which goes away with its lambda.
    producers.emplace_back([p, tx = tx]() mutable {
      for (int i = 0; i < kEach; ++i) {
        if (i % 2 == 0) {
          ASSERT_TRUE(tx.send({p, i}));
        } else {
          while (!tx.try_send({p, i})) std::this_thread::yield();
        }
      }
    });
  }
  // Without this close the receive loop would never end, as this sender would keep the channel
  // connected.
  tx.close();
  std::vector<int> next(kProducers, 0);
  int received = 0;
  bool in_order = true;
  while (auto message = rx.recv()) {
    // next holds the index expected from each producer. After {2, 0} arrives, next[2] is 1, so a
    // repeated or skipped message clears in_order; messages missing at the end show in the total
    // of 80,000.
    in_order &= message->second == next[message->first]++;
    ++received;
  }
  // Join after draining: with room for 8 messages, producers would otherwise block in send for
  // good.
  for (auto& t : producers) t.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(received, kProducers * kEach);
}

TEST(Channel, ErrorsDescribeThemselves) {
  EXPECT_STREQ(describe(SendError::Full), "channel full");
  EXPECT_STREQ(describe(RecvError::Timeout), "receive timed out");
  EXPECT_STREQ(describe(RecvError::Disconnected), "channel disconnected");
}

}  // namespace
}  // namespace dovrin::rt
