#include "client/audio/voice/speaker.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/log.h"

namespace dovrin::audio {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t kSamples = codec::kFrameSamples;
using Frame = std::array<float, kSamples>;

// A voice-like test signal: a few harmonics of a gliding pitch with a syllable-rate envelope.
Frame voice_frame(std::size_t index) {
  Frame f{};
  for (std::size_t i = 0; i < kSamples; ++i) {
    const double t = static_cast<double>(index * kSamples + i) / 48000.0;
    const double pitch = 140.0 + 30.0 * std::sin(2 * std::numbers::pi * 1.3 * t);
    const double env = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 4.0 * t);
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2 * std::numbers::pi * pitch * h * t) / h;
    f[i] = static_cast<float>(0.2 * env * v);
  }
  return f;
}

std::vector<std::vector<std::uint8_t>> encode_frames(std::size_t count) {
  auto enc = codec::new_encoder();
  EXPECT_TRUE(enc.has_value());
  std::vector<std::vector<std::uint8_t>> packets;
  for (std::size_t k = 0; k < count; ++k) {
    const Frame f = voice_frame(k);
    std::vector<std::uint8_t> p(codec::kMaxPacket);
    const auto n = codec::encode(*enc, f, p);
    EXPECT_TRUE(n && *n > 0);
    p.resize(n.value_or(0));
    packets.push_back(std::move(p));
  }
  return packets;
}

double energy(std::span<const float> s) {
  double e = 0;
  for (float v : s) e += static_cast<double>(v) * v;
  return e;
}

// The error energy of `got` against `want`, relative to `want`'s energy.
double relative_error(std::span<const float> got, std::span<const float> want) {
  double e = 0;
  for (std::size_t i = 0; i < got.size(); ++i) e += (got[i] - want[i]) * (got[i] - want[i]);
  return e / energy(want);
}

const rt::Instant t0 = rt::Instant{} + 1h;

TEST(Speaker, NeverFedAnswersFalseAndLeavesTheFrame) {
  auto s = Speaker::create();
  ASSERT_TRUE(s.has_value());
  Frame out;
  out.fill(0.5f);
  EXPECT_FALSE(s->next_frame(t0, out));
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[kSamples - 1], 0.5f);
}

// Frames 1, 2, 4 buffered when 3 is due: 3 comes from 4's forward error correction, and 4 still plays.
TEST(Speaker, LostFrameRebuiltFromTheNextPacketsCorrectionData) {
  const auto packets = encode_frames(60);
  // What an undisturbed decoder makes of frame 53, and what concealment alone would make of it.
  auto ref = codec::new_decoder();
  auto plc = codec::new_decoder();
  ASSERT_TRUE(ref && plc);
  Frame want{}, concealed{}, scratch{};
  for (std::size_t k = 0; k < 55; ++k) {
    const auto& p = packets[k];
    ASSERT_EQ(codec::decode(*ref, p, false, k == 53 ? want : scratch), kSamples);
    if (k == 53) {
      ASSERT_EQ(codec::decode(*plc, {}, false, concealed), kSamples);
    } else {
      ASSERT_EQ(codec::decode(*plc, p, false, scratch), kSamples);
    }
  }

  auto s = Speaker::create();
  ASSERT_TRUE(s.has_value());
  // A steady stream, one packet and one pop every 20 ms, with packet 53 missing.
  Frame out{}, got{};
  std::vector<std::uint16_t> rebuilt_at;
  for (std::uint16_t k = 0; k < 60; ++k) {
    const rt::Instant now = t0 + k * 20ms;
    if (k != 53) s->push(k, now, packets[k]);
    const std::uint64_t before = s->fec_frames();
    s->next_frame(now, out);
    if (s->fec_frames() != before) {
      rebuilt_at.push_back(k);
      got = out;
    }
  }
  ASSERT_EQ(rebuilt_at.size(), 1u);
  EXPECT_EQ(s->fec_frames(), 1u);
  EXPECT_EQ(s->concealed_frames(), 0u);
  // The rebuilt frame is much closer to the real one than concealment would be.
  const double fec_err = relative_error(got, want);
  const double plc_err = relative_error(concealed, want);
  EXPECT_LT(fec_err, 0.5) << "plc error " << plc_err;
  EXPECT_LT(fec_err * 2, plc_err) << fec_err;
  // Packet 54 is still played normally at its turn: the next pop gives its frame, not another loss.
  const std::uint64_t concealed_before = s->concealed_frames();
  for (int i = 0; i < 3; ++i) s->next_frame(t0 + (60 + i) * 20ms, out);
  EXPECT_EQ(s->fec_frames(), 1u);
  EXPECT_EQ(s->concealed_frames(), concealed_before + 1) << "only the end of the stream is concealed";
}

TEST(Speaker, LossWithoutANextPacketIsConcealed) {
  const auto packets = encode_frames(3);
  auto s = Speaker::create();
  ASSERT_TRUE(s.has_value());
  for (std::uint16_t k = 0; k < 3; ++k) s->push(k, t0, packets[k]);
  Frame out{};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s->next_frame(t0 + i * 20ms, out));
  EXPECT_GT(energy(out), 0.0);
  ASSERT_TRUE(s->next_frame(t0 + 60ms, out));
  EXPECT_EQ(s->concealed_frames(), 1u);
  EXPECT_EQ(s->fec_frames(), 0u);
  EXPECT_GT(energy(out), 0.0) << "concealment continues the signal";
}

TEST(Speaker, UndecodablePacketsAreConcealedAndReportedOnceASecond) {
  rt::ManualClock clock(t0);
  log::CaptureSink capture;
  auto s = Speaker::create(clock);
  ASSERT_TRUE(s.has_value());
  const std::vector<std::uint8_t> bad = {0xFF, 0xFF};  // 63 frames of 20 ms: not a valid packet
  Frame out;
  int played = 0;
  for (int i = 0; i < 12; ++i) {
    if (i < 6) s->push(static_cast<std::uint16_t>(i), t0 + i * 20ms, bad);
    out.fill(0.5f);
    if (s->next_frame(t0 + i * 20ms, out)) {
      ++played;
      for (float v : out) ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 1.0f);
      EXPECT_NE(out[0], 0.5f) << "the frame was written";
    }
  }
  EXPECT_GE(played, 6);
  auto lines = capture.with_message("dropped");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("what"), "undecodable opus packet");
  EXPECT_EQ(lines[0].field("suppressed"), "0");

  // A second later the talker is back (its numbering went on meanwhile).
  clock.advance(1s);
  for (std::uint16_t k = 50; k < 53; ++k) s->push(k, t0 + k * 20ms, bad);
  for (int i = 0; i < 6; ++i) s->next_frame(t0 + 1060ms + i * 20ms, out);
  lines = capture.with_message("dropped");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].field("suppressed"), "5");
}

}  // namespace
}  // namespace dovrin::audio
