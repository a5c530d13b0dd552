/*
 * Drives Encoder against a scripted backend that returns chosen statuses and records the
 * properties and per-frame options it was given. The tests also play the sender: they record a
 * frame's token in LtrTokens, publish the acknowledged state to the LtrLink and request a refresh,
 * then check what the next encode passes to the backend. Creating an encoder resets the link, so a
 * test that wants a refresh confirms the link after creation.
 */
#include "client/video/encode/encoder.h"

#include <gtest/gtest.h>

#include "client/video/ltr/ltr_tokens.h"
#include "runtime/log.h"
#include "tests/client/video/fake_encoder_backend.h"

namespace dovrin::video {
namespace {

using test::FakeBackendScript;

struct Frames {
  std::vector<EncodedFrame> got;
  // The sink points at this Frames. Destroying an Encoder can still deliver frames, so declare the
  // Frames before the Encoder that uses it.
  std::function<void(EncodedFrame)> sink() {
    return [this](EncodedFrame f) { got.push_back(std::move(f)); };
  }
};

// kPicture refers to these pixels without owning them. Their content does not matter to the tests,
// as the backend is a fake.
const std::uint8_t kPixels[16 * 16 * 4] = {};
const Picture kPicture = Picture::bgrx(kPixels, 16 * 4, 16, 16);

std::expected<Encoder, EncodeError> make(FakeBackendScript& script, Frames& frames,
                                         std::shared_ptr<LtrLink> link = nullptr, std::uint32_t bitrate = 1'500'000) {
  // The script and frames are held by reference. At 30 fps with a timescale of 30, consecutive
  // frames are 3000 ticks apart.
  return Encoder::with_ltr(test::fake_factory(script), 16, 16, 30, bitrate, std::move(link), frames.sink());
}

TEST(Encoder, CreationFallsBackToAPlainBackendAndFailsWithTheLastStatus) {
  struct Case {
    std::int32_t low_latency, plain;
    std::vector<bool> asked;
    std::optional<EncodeError> error;
    const char* logged;
  };
  // asked lists the low-latency flag of each creation attempt: true first, then false only if that
  // failed. In the last case status 5 of the first attempt goes to the log, while the caller gets
  // status 7 of the second.
  const Case cases[] = {
      {0, 0, {true}, std::nullopt, "H.264 encoder (low-latency rate control)"},
      {5,
       0,
       {true, false},
       std::nullopt,
       "low-latency encoder unavailable (OpenH264: creating the H.264 encoder failed (5))"},
      {5,
       7,
       {true, false},
       EncodeError::create(7),
       "low-latency encoder unavailable (OpenH264: creating the H.264 encoder failed (5))"},
  };
  for (const auto& c : cases) {
    log::CaptureSink logs;
    FakeBackendScript script;
    script.low_latency_status = c.low_latency;
    script.plain_status = c.plain;
    Frames frames;
    const auto enc = make(script, frames);
    EXPECT_EQ(script.low_latency_asked, c.asked);
    if (c.error) {
      ASSERT_FALSE(enc);
      EXPECT_EQ(enc.error(), *c.error);
      EXPECT_EQ(enc.error().message(), "OpenH264: creating the H.264 encoder failed (7)");
    } else {
      ASSERT_TRUE(enc);
      // A fresh encoder wants a key frame before anyone has asked for one.
      EXPECT_TRUE(enc->want_key());
    }
    EXPECT_EQ(logs.with_message(c.logged).size(), 1u) << c.logged;
  }
  log::CaptureSink logs;
  FakeBackendScript script;
  Frames frames;
  ASSERT_TRUE(make(script, frames));
  const auto info = logs.with_message("H.264 encoder (low-latency rate control)");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].field("width"), "16");
  EXPECT_EQ(info[0].field("fps"), "30");
  EXPECT_EQ(info[0].field("bitrate"), "1500000");
}

TEST(Encoder, SetsTheSevenPropertiesInOrderAndSkipsARefusedOne) {
  struct Case {
    std::uint32_t bitrate;
    std::int64_t limit_bytes;
  };
  // The limit is one and a half times the bit rate, in bytes over one second: 1,500,000 * 1.5 / 8
  // = 281,250. For 10,000,001 the exact value is 1,875,000.1875, and the fraction is dropped.
  for (const auto& c : {Case{1'500'000, 281'250}, Case{600'000, 112'500}, Case{10'000'001, 1'875'000}}) {
    FakeBackendScript script;
    Frames frames;
    ASSERT_TRUE(make(script, frames, nullptr, c.bitrate));
    ASSERT_EQ(script.properties.size(), 7u);
    // std::get throws on a different alternative, so reading by index also checks the order.
    EXPECT_TRUE(std::get<encode::RealTime>(script.properties[0]).on);
    EXPECT_EQ(std::get<encode::ProfileLevel>(script.properties[1]).profile,
              encode::ProfileLevel::Profile::ConstrainedBaseline);
    EXPECT_FALSE(std::get<encode::AllowFrameReordering>(script.properties[2]).allowed);
    EXPECT_EQ(std::get<encode::AverageBitRate>(script.properties[3]).bits_per_second, c.bitrate);
    EXPECT_EQ(std::get<encode::DataRateLimits>(script.properties[4]).bytes, c.limit_bytes);
    EXPECT_EQ(std::get<encode::DataRateLimits>(script.properties[4]).seconds, 1.0);
    EXPECT_EQ(std::get<encode::MaxKeyFrameIntervalDuration>(script.properties[5]).seconds, 4.0);
    EXPECT_EQ(std::get<encode::ExpectedFrameRate>(script.properties[6]).fps, 30);
  }
  log::CaptureSink logs;
  FakeBackendScript script;
  // RealTime is refused as well and is logged first below, because the log follows the order of
  // setting and not the order of this list.
  script.refuse = {{"AverageBitRate", -12}, {"RealTime", 3}};
  Frames frames;
  const auto enc = make(script, frames);
  ASSERT_TRUE(enc);
  // The fake keeps accepted properties only: 7 less the 2 refused. A refusal does not stop the
  // later ones from being set.
  EXPECT_EQ(script.properties.size(), 5u);
  const auto refused = logs.with_message("encoder property not accepted");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].field("key"), "RealTime");
  EXPECT_EQ(refused[0].field("status"), "3");
  EXPECT_EQ(refused[1].field("key"), "AverageBitRate");
  EXPECT_EQ(refused[1].field("status"), "-12");
}

// A link in the state where a refresh may be granted: the sender accepted the encoder's key frame at
// ts 0 and a token was acknowledged since.
void confirm(LtrLink& link, LtrTokens& tokens, std::int64_t token) {
  // The arguments are frame id, timestamp, key flag, refresh flag and token. acked(1) then treats
  // frame 1 as acknowledged.
  tokens.record(1, 0, true, false, token);
  link.publish(tokens.acked(1), tokens);
}

TEST(Encoder, WithoutLtrFramesTheLinkIsDroppedAndNoRefreshIsEverForced) {
  log::CaptureSink logs;
  auto link = std::make_shared<LtrLink>();
  LtrTokens tokens;
  // Confirmed before creation on purpose, to show that the new encoder clears this state.
  confirm(*link, tokens, 9);
  FakeBackendScript script;
  script.ltr_status = 4;
  Frames frames;
  auto enc = make(script, frames, link);
  ASSERT_TRUE(enc);
  EXPECT_FALSE(enc->has_ltr());
  EXPECT_FALSE(link->confirmed()) << "creation resets the link";
  const auto warned = logs.with_message("encoder has no LTR frames, repairs stay keyframes");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("status"), "4");

  ASSERT_TRUE(enc->encode(kPicture, {0, 30}));
  ASSERT_EQ(frames.got.size(), 1u);
  EXPECT_EQ(frames.got[0].ltr_token, std::nullopt);
  // Feeds the delivered frame back as the sender would; it has no token, so its acknowledgement
  // cannot enable a refresh.
  tokens.record(1, frames.got[0].ts, frames.got[0].key, false, frames.got[0].ltr_token);
  link->publish(tokens.acked(1), tokens);
  EXPECT_EQ(link->encoder_key(), 1u) << "the output still marks the encoder's key frames";
  EXPECT_FALSE(link->request_refresh()) << "no token was ever acknowledged";
  ASSERT_TRUE(enc->encode(kPicture, {1, 30}));
  ASSERT_EQ(script.frames.size(), 2u);
  // Default options: neither a key frame nor a refresh is forced, and no tokens are passed.
  EXPECT_EQ(script.frames[1], encode::FrameOptions{});
}

TEST(Encoder, KeyFramesRefreshesAndAcknowledgedTokensReachTheBackend) {
  auto link = std::make_shared<LtrLink>();
  LtrTokens tokens;
  FakeBackendScript script;
  Frames frames;
  auto enc = make(script, frames, link);
  ASSERT_TRUE(enc);
  EXPECT_TRUE(enc->has_ltr());
  EXPECT_EQ(script.ltr_enabled, 1);

  ASSERT_TRUE(enc->encode(kPicture, {0, 30}));  // a new encoder starts with a key frame
  ASSERT_TRUE(enc->encode(kPicture, {1, 30}));
  EXPECT_TRUE(script.frames[0].force_key);
  EXPECT_FALSE(script.frames[1].force_key);
  EXPECT_EQ(frames.got[0].ltr_token, 1);
  EXPECT_TRUE(frames.got[0].key);

  // Token 1 is the one the first frame carried. Acknowledging it is what lets the refresh request
  // below be granted.
  confirm(*link, tokens, 1);
  ASSERT_TRUE(link->request_refresh());
  ASSERT_TRUE(enc->encode(kPicture, {2, 30}));
  EXPECT_TRUE(script.frames[2].force_refresh);
  EXPECT_EQ(script.frames[2].acked_tokens, (std::vector<std::int64_t>{1}));
  // The frame reference marks the output as a refresh when it comes back, and so sets ltr on the
  // delivered frame.
  EXPECT_EQ(script.frame_refs[2], encode::kRefreshFrameRef);
  EXPECT_TRUE(frames.got[2].ltr);
  EXPECT_FALSE(frames.got[2].key);

  ASSERT_TRUE(enc->encode(kPicture, {3, 30}));
  EXPECT_EQ(script.frames[3], encode::FrameOptions{}) << "tokens are given once, the refresh used up";
  EXPECT_EQ(script.frame_refs[3], 0u);

  // A key-frame request wins over a refresh granted at the same frame.
  tokens.record(2, 0, false, false, 4);
  // Publishing token 4 gives the link something new to hand over, since token 1 was already used
  // up.
  link->publish(tokens.acked(2), tokens);
  ASSERT_TRUE(link->request_refresh());
  enc->request_keyframe();
  ASSERT_TRUE(enc->encode(kPicture, {4, 30}));
  EXPECT_TRUE(script.frames[4].force_key);
  EXPECT_FALSE(script.frames[4].force_refresh);
  // The refresh gives way to the key frame, but the acknowledged token is still passed on.
  EXPECT_EQ(script.frames[4].acked_tokens, (std::vector<std::int64_t>{4}));
}

TEST(Encoder, AFailedFrameKeepsTheTokensAndReArmsTheKeyFrameRequest) {
  struct Case {
    const char* name;
    bool key_asked;
    bool refresh_asked;
    bool want_key_after;
  };
  // A failed key frame must be asked for again. A failed refresh also turns into a key-frame
  // request, because its grant is already spent; a plain frame leaves nothing to make up for.
  const Case cases[] = {
      {"a plain frame fails", false, false, false},
      {"a key frame fails", true, false, true},
      {"a refresh fails", false, true, true},
  };
  for (const auto& c : cases) {
    auto link = std::make_shared<LtrLink>();
    LtrTokens tokens;
    FakeBackendScript script;
    Frames frames;
    auto enc = make(script, frames, link);
    ASSERT_TRUE(enc);
    // This first frame uses up the new encoder's own key request, so want_key later reflects the
    // case alone.
    ASSERT_TRUE(enc->encode(kPicture, {0, 30}));
    confirm(*link, tokens, 1);
    if (c.refresh_asked) {
      ASSERT_TRUE(link->request_refresh());
    }
    if (c.key_asked) enc->request_keyframe();
    script.encode_status = -3;
    const auto failed = enc->encode(kPicture, {1, 30});
    ASSERT_FALSE(failed) << c.name;
    EXPECT_EQ(failed.error(), EncodeError::encode(-3));
    EXPECT_EQ(failed.error().message(), "OpenH264: encoding a frame failed (-3)");
    EXPECT_EQ(enc->want_key(), c.want_key_after) << c.name;

    script.encode_status = 0;
    ASSERT_TRUE(enc->encode(kPicture, {2, 30}));
    // Token 1 went with the frame that failed, so it has to be offered again with the next one.
    EXPECT_EQ(script.frames.back().acked_tokens, (std::vector<std::int64_t>{1})) << c.name;
    EXPECT_EQ(script.frames.back().force_key, c.want_key_after) << c.name;
    EXPECT_FALSE(script.frames.back().force_refresh) << c.name;
  }
}

TEST(Encoder, DestroyingItDeliversThePendingFramesFirst) {
  FakeBackendScript script;
  // The fake holds its output back, so frames can arrive only when the encoder is completed.
  script.hold_output = true;
  Frames frames;
  {
    auto enc = make(script, frames);
    ASSERT_TRUE(enc);
    ASSERT_TRUE(enc->encode(kPicture, {0, 30}));
    ASSERT_TRUE(enc->encode(kPicture, {1, 30}));
    // Both the moved-to and the moved-from encoder are destroyed at the end of this block, but
    // completion must run once, as script.completed checks.
    Encoder moved = std::move(*enc);
    EXPECT_TRUE(frames.got.empty());
  }
  EXPECT_EQ(script.completed, 1);
  ASSERT_EQ(frames.got.size(), 2u);
  EXPECT_TRUE(frames.got[0].key);
  // The frames come in encoding order; 1/30 s is 3000 ticks.
  EXPECT_EQ(frames.got[1].ts, 3'000u);
}

}  // namespace
}  // namespace dovrin::video
