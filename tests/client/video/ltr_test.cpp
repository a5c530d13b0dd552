#include <gtest/gtest.h>

#include <memory>

#include "client/video/ltr/ltr_link.h"
#include "client/video/ltr/ltr_tokens.h"

namespace dovrin::video {
namespace {

using Tokens = std::vector<std::int64_t>;

TEST(LtrTokens, AcknowledgementTakesPendingTokensAcrossTheWrap) {
  LtrTokens t;
  t.record(65533, 0, false, false, 10);
  t.record(65535, 0, false, false, 11);
  t.record(2, 0, false, false, 12);
  EXPECT_EQ(t.acked(0), (Tokens{10, 11}));
  EXPECT_TRUE(t.confirmed());
  ASSERT_EQ(t.pending().size(), 1u);
  EXPECT_EQ(t.pending().front().first, 2);
  EXPECT_EQ(t.acked(0), Tokens{});      // not newer than the last acknowledged
  EXPECT_EQ(t.acked(65535), Tokens{});  // older
  EXPECT_EQ(t.acked(7), Tokens{12});
}

TEST(LtrTokens, KeyAndRefreshFramesStartAfreshAndAtMost64AreKept) {
  LtrTokens t;
  for (std::uint16_t f = 0; f < 70; ++f) t.record(f, 0, false, false, f);
  EXPECT_EQ(t.pending().size(), 64u);
  EXPECT_EQ(t.pending().front().first, 6);
  EXPECT_EQ(t.acked(10), (Tokens{6, 7, 8, 9, 10}));
  t.record(70, 9000, true, true, 70);  // a key frame with a token keeps only that one
  EXPECT_EQ(t.key_ts(), 9000u);
  EXPECT_FALSE(t.confirmed());
  EXPECT_EQ(t.pending().size(), 1u);
  t.record(71, 0, false, true, std::nullopt);  // refresh without token: nothing pending
  EXPECT_TRUE(t.pending().empty());
  EXPECT_EQ(t.key_ts(), 9000u);
}

TEST(LtrLink, RefreshOnlyAfterTheSendersKeyFrameIsConfirmedAndIsTheEncoders) {
  auto link = std::make_shared<LtrLink>();
  LtrTokens t;
  link->encoder_key_frame(9000);
  t.record(0, 9000, true, false, 100);
  link->publish({}, t);
  EXPECT_EQ(link->sender_key(), 9001u);
  EXPECT_FALSE(link->request_refresh());  // key frame not acknowledged yet
  const auto tokens = t.acked(0);
  link->publish(tokens, t);
  EXPECT_TRUE(link->request_refresh());
  const auto taken = link->take();
  EXPECT_EQ(taken.tokens, Tokens{100});
  EXPECT_TRUE(taken.refresh);
  const auto again = link->take();  // used up
  EXPECT_TRUE(again.tokens.empty());
  EXPECT_FALSE(again.refresh);

  // The encoder has moved on to a newer key frame the sender has not accepted yet.
  link->encoder_key_frame(18000);
  EXPECT_FALSE(link->request_refresh());
  // A refresh asked for before the encoder moved on is not granted at take.
  link->encoder_key_frame(9000);
  ASSERT_TRUE(link->request_refresh());
  link->encoder_key_frame(18000);
  EXPECT_FALSE(link->take().refresh);
}

TEST(LtrLink, RestartAndResetForgetEverything) {
  LtrLink link;
  LtrTokens t;
  link.encoder_key_frame(0);
  t.record(0, 0, true, false, 1);
  t.record(1, 0, false, false, 2);
  link.publish(t.acked(1), t);
  ASSERT_TRUE(link.confirmed());
  t.restart(link);
  EXPECT_EQ(link.sender_key(), 0u);
  EXPECT_FALSE(link.confirmed());
  EXPECT_TRUE(link.take().tokens.empty());
  EXPECT_TRUE(t.pending().empty());
  EXPECT_FALSE(t.key_ts());
  EXPECT_EQ(t.acked(0), Tokens{});  // nothing pending, but the first acknowledgement is taken
  link.reset();
  EXPECT_EQ(link.encoder_key(), 0u);
}

}  // namespace
}  // namespace dovrin::video
