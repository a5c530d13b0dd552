#include "appcore/typing.h"

#include <gtest/gtest.h>

namespace dovrin::appcore {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using People = std::vector<std::uint32_t>;

class TypingTest : public ::testing::Test {
 protected:
  rt::Instant at(milliseconds offset) const { return start_ + offset; }
  rt::Instant at(seconds offset) const { return start_ + offset; }

  rt::ManualClock clock_;
  rt::Instant start_ = clock_.now();
  Typing typing_;
};

TEST_F(TypingTest, RenewedReportMovesExpiryAndKeepsPlace) {
  typing_.started(9, 2, at(seconds(0)));  // B
  typing_.started(9, 1, at(seconds(1)));  // A
  EXPECT_EQ(typing_.people(9, at(seconds(1))), (People{2, 1}));
  typing_.started(9, 2, at(seconds(4)));  // B again: expiry 10 s, still first
  EXPECT_EQ(typing_.people(9, at(seconds(6))), (People{2, 1}));
  EXPECT_EQ(typing_.people(9, at(milliseconds(6999))), (People{2, 1}));
  EXPECT_EQ(typing_.people(9, at(seconds(7))), (People{2}));  // A's expiry equals now: gone
  EXPECT_EQ(typing_.people(9, at(milliseconds(9999))), (People{2}));
  EXPECT_EQ(typing_.people(9, at(seconds(10))), People{});
}

TEST_F(TypingTest, ExpiryEqualToNowCountsAsExpiredInPrune) {
  typing_.started(3, 7, at(seconds(0)));
  typing_.started(4, 8, at(seconds(1)));
  typing_.prune(at(milliseconds(5999)));
  EXPECT_TRUE(typing_.has_channel(3));
  typing_.prune(at(seconds(6)));
  EXPECT_FALSE(typing_.has_channel(3));
  EXPECT_TRUE(typing_.has_channel(4));
  EXPECT_EQ(typing_.people(4, at(seconds(6))), (People{8}));
  // People in other channels are independent.
  EXPECT_EQ(typing_.people(3, at(seconds(6))), People{});
}

TEST_F(TypingTest, StoppedRemovesOnePersonAndEmptyChannels) {
  typing_.stopped(1, 1);  // no list: nothing happens
  typing_.started(1, 5, at(seconds(0)));
  typing_.started(1, 6, at(seconds(0)));
  typing_.stopped(1, 99);  // not listed: nothing happens
  EXPECT_EQ(typing_.people(1, at(seconds(0))), (People{5, 6}));
  typing_.stopped(1, 5);
  EXPECT_EQ(typing_.people(1, at(seconds(0))), (People{6}));
  typing_.stopped(1, 6);
  EXPECT_FALSE(typing_.has_channel(1));
  typing_.started(1, 5, at(seconds(1)));
  EXPECT_EQ(typing_.people(1, at(seconds(1))), (People{5}));
}

TEST_F(TypingTest, OwnNoticesAreThrottledPerLastChannel) {
  EXPECT_TRUE(typing_.should_send(5, at(seconds(0))));
  EXPECT_FALSE(typing_.should_send(5, at(milliseconds(2900))));
  EXPECT_TRUE(typing_.should_send(5, at(seconds(3))));  // recorded instant is now 3 s
  EXPECT_FALSE(typing_.should_send(5, at(milliseconds(5999))));
  EXPECT_TRUE(typing_.should_send(5, at(seconds(6))));

  EXPECT_TRUE(typing_.should_send(7, at(milliseconds(6500))));  // another channel replaces the notice
  EXPECT_TRUE(typing_.should_send(5, at(seconds(7))));          // so the first goes out again at once

  // A clock reading before the last notice counts as no time passed.
  EXPECT_FALSE(typing_.should_send(5, at(seconds(1))));
}

TEST_F(TypingTest, ClearForgetsEverything) {
  typing_.started(1, 5, at(seconds(0)));
  typing_.started(2, 6, at(seconds(0)));
  EXPECT_TRUE(typing_.should_send(1, at(seconds(0))));
  typing_.clear();
  EXPECT_EQ(typing_.people(1, at(seconds(0))), People{});
  EXPECT_EQ(typing_.people(2, at(seconds(0))), People{});
  EXPECT_TRUE(typing_.should_send(1, at(seconds(0))));
}

}  // namespace
}  // namespace dovrin::appcore
