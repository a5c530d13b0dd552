/*
 * Runs the OpenH264 backend behind the real Encoder on synthetic BGRX pictures and judges the
 * access units that come back; the Annex B conversion and the slice thread count are checked on
 * their own. Pictures are computed from the frame number, and the encoder's callback collects the
 * frames. Where content matters, these are decoded again and compared with their source in luma,
 * in encoding order, since a P frame is predicted from earlier ones. The last test closes the
 * long-term reference loop: acknowledgements and a refresh request reach the encoder through a
 * shared link.
 */
#include "client/video/encode/openh264_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "client/video/decode/h264_decoder.h"
#include "client/video/encode/encoder.h"
#include "client/video/h264/bits.h"
#include "client/video/ltr/ltr_tokens.h"

namespace dovrin::video {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(AnnexB, StartCodesBecomeLengthsAndParameterSetsAreTakenOut) {
  const Bytes stream{0, 0, 0, 1,    0x67, 0x42, 0xC0, 0x1E,  // SPS behind a 4-byte start code
                     0, 0, 1, 0x68, 0xCE, 0x3C,              // PPS behind a 3-byte one
                     0, 0, 0, 1,    0x65, 0x88, 0x84, 0,     // IDR with a trailing zero byte
                     0, 0, 1, 0x41, 0x9A};
  Bytes out;
  std::optional<Bytes> sps, pps;
  encode::annex_b_to_lengths(stream, out, sps, pps);
  EXPECT_EQ(sps, (Bytes{0x67, 0x42, 0xC0, 0x1E}));
  EXPECT_EQ(pps, (Bytes{0x68, 0xCE, 0x3C}));
  // Only the two slices remain, each behind a 4-byte big-endian length. The IDR counts 3 bytes,
  // not 4: the zero after 0x84 belongs to the padding before the next start code and must not end
  // up in the NAL unit.
  EXPECT_EQ(out, (Bytes{0, 0, 0, 3, 0x65, 0x88, 0x84, 0, 0, 0, 2, 0x41, 0x9A}));
  // Input without any start code holds no NAL unit, so nothing may be written.
  Bytes none;
  encode::annex_b_to_lengths(Bytes{1, 2, 3}, none, sps, pps);
  EXPECT_TRUE(none.empty());
}

// A test picture: a gradient with a square moving 4 pixels a frame, as BGRX.
Bytes bgrx_frame(int width, int height, int n) {
  // The cast comes first so that the product is computed in size_t rather than int.
  Bytes px(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
      // The square is 40 by 40 and moves right only: it covers x 20 to 59 in frame 0 and x 136 to
      // 175 in frame 29. In a picture smaller than that it is cut off, and at 32 by 32 it is
      // missing altogether.
      const bool square = x >= 20 + 4 * n && x < 60 + 4 * n && y >= 40 && y < 80;
      p[0] = static_cast<std::uint8_t>(square ? 30 : x * 255 / width);    // blue
      p[1] = static_cast<std::uint8_t>(square ? 200 : y * 255 / height);  // green
      p[2] = static_cast<std::uint8_t>(square ? 60 : 128);                // red
      p[3] = 0xFF;
    }
  }
  return px;
}

// Studio-range luma of a BGRX pixel.
int luma(const std::uint8_t* p) { return 16 + (66 * p[2] + 129 * p[1] + 25 * p[0] + 128) / 256; }

// Mean absolute luma difference between a decoded picture and its BGRX source. Clean frames of the
// test pictures stay below 0.5; a P frame predicted from a lost reference comes out near 2.
double luma_error(const Picture& picture, const Bytes& source) {
  // Rows of the decoded plane are found by its stride, which may exceed the width, while the
  // source is packed at 4 bytes a pixel. The sum is a double, so the final division keeps the
  // fraction that the limits depend on.
  double diff = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      diff += std::abs(picture.planes[0][y * picture.strides[0] + x] -
                       luma(&source[(static_cast<std::size_t>(y) * picture.width + x) * 4]));
  return diff / (picture.width * picture.height);
}

TEST(OpenH264Backend, SliceThreadsLeaveTheCallerACoreAndStayBetweenOneAndFour) {
  // One core is left to the caller, so 3 cores give 2 threads and 5 give 4; 16 are capped at 4,
  // and a single core still gives 1. Small pictures get one thread whatever the cores: 1279x720 is
  // just below the limit, 1280x720 is not.
  struct Case {
    int width, height, cores, threads;
  } const cases[] = {
      {1280, 720, 4, 3},   {1920, 1080, 2, 1}, {1920, 1080, 3, 2}, {1920, 1080, 5, 4},
      {1920, 1080, 16, 4}, {1920, 1080, 1, 1}, {640, 360, 16, 1},  {1279, 720, 8, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(encode::slice_threads(c.width, c.height, c.cores), c.threads)
        << c.width << "x" << c.height << " on " << c.cores;
}

TEST(OpenH264Backend, EncodesFramesADecoderReadsBackAsTheSourcePicture) {
  constexpr int kWidth = 320, kHeight = 240, kFrames = 30;
  std::vector<EncodedFrame> frames;
  // The null link leaves long-term references off, which is why no frame below may carry a token
  // or be marked as a refresh.
  auto enc = Encoder::with_ltr(encode::openh264_backend(encode::Usage::Camera), kWidth, kHeight, 30, 800'000, nullptr,
                               [&](EncodedFrame f) { frames.push_back(std::move(f)); });
  ASSERT_TRUE(enc) << enc.error().message();
  std::vector<Bytes> sources;
  for (int n = 0; n < kFrames; ++n) {
    sources.push_back(bgrx_frame(kWidth, kHeight, n));
    // Asked for before frame 20 is encoded, so that this very frame becomes the key frame.
    if (n == 20) enc->request_keyframe();
    const auto done = enc->encode(Picture::bgrx(sources.back().data(), kWidth * 4, kWidth, kHeight), {n, 30});
    ASSERT_TRUE(done) << done.error().message();
  }
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames)) << "nothing is skipped well under the bit rate";
  for (int n = 0; n < kFrames; ++n) {
    const bool key = n == 0 || n == 20;
    EXPECT_EQ(frames[n].key, key) << n;
    EXPECT_EQ(frames[n].parameter_sets.has_value(), key) << n;
    // Timestamps run at 90 kHz: one frame at 30 a second is 90000 / 30 = 3000 ticks, so frame 29
    // has 87000.
    EXPECT_EQ(frames[n].ts, static_cast<std::uint32_t>(n * 3000));
    EXPECT_FALSE(frames[n].ltr);
    EXPECT_EQ(frames[n].ltr_token, std::nullopt);
  }
  const Bytes& config = *frames[0].parameter_sets;
  EXPECT_EQ(config[1], 66) << "Baseline profile";
  // Byte 2 of the configuration record holds the constraint flags, and 0x40 is
  // constraint_set1_flag.
  EXPECT_NE(config[2] & 0x40, 0) << "constrained: nothing outside what every Baseline decoder reads";

  // One decoder reads the whole stream with the parameter sets of frame 0, so the key frame at 20
  // must be decodable with those as well.
  auto decoder = H264Decoder::open(config);
  ASSERT_TRUE(decoder);
  for (int n = 0; n < kFrames; ++n) {
    const auto picture = decoder->decode(frames[n].data);
    ASSERT_TRUE(picture) << "frame " << n << " did not decode";
    ASSERT_EQ(picture->width, kWidth);
    ASSERT_EQ(picture->height, kHeight);
    EXPECT_LT(luma_error(*picture, sources[n]), 1.0) << "frame " << n << " decodes to another picture";
  }
}

// Slice threads must not make the output depend on the threads' timing: a stream encoded twice from
// the same pictures is the same bytes, each access unit in as many slices as threads. The slices are
// bands of whole macroblock rows differing by at most a row (23 rows here: 5, 6, 6, 6), since a frame
// waits for its largest slice.
TEST(OpenH264Backend, ThreadedEncodingGivesTheSameBytesEveryRunInAsManyEqualSlicesAsThreads) {
  constexpr int kWidth = 640, kHeight = 368, kFrames = 40, kThreads = 4, kMbWidth = kWidth / 16;
  // With 40 macroblocks to a row the slices start at 0, 200, 440 and 680; the last one runs to the
  // end at 920.
  const std::vector<std::uint32_t> first_mbs{0, 5 * kMbWidth, 11 * kMbWidth, 17 * kMbWidth};
  std::vector<Bytes> sources;
  for (int n = 0; n < kFrames; ++n) sources.push_back(bgrx_frame(kWidth, kHeight, n));
  for (const auto usage : {encode::Usage::Camera, encode::Usage::Desktop}) {
    SCOPED_TRACE(usage == encode::Usage::Camera ? "camera usage" : "desktop usage");
    // Each call builds a fresh encoder, so no state passes from the first run to the second.
    // EXPECT is used inside because ASSERT returns without a value, which a lambda returning the
    // frames cannot do; the loop condition skips encoding when creation failed.
    const auto encode_all = [&] {
      std::vector<EncodedFrame> frames;
      auto enc = Encoder::with_ltr(encode::openh264_backend(usage, kThreads), kWidth, kHeight, 30, 2'000'000, nullptr,
                                   [&](EncodedFrame f) { frames.push_back(std::move(f)); });
      EXPECT_TRUE(enc) << enc.error().message();
      for (int n = 0; enc && n < kFrames; ++n)
        EXPECT_TRUE(enc->encode(Picture::bgrx(sources[n].data(), kWidth * 4, kWidth, kHeight), {n, 30}));
      return frames;
    };
    const auto first = encode_all(), second = encode_all();
    ASSERT_EQ(first.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(second.size(), first.size());
    for (int n = 0; n < kFrames; ++n) {
      EXPECT_EQ(first[n].data, second[n].data) << "frame " << n << " came out differently";
      std::vector<std::uint32_t> slice_starts;
      // Steps through the NAL units by their length prefixes. The condition guarantees that the
      // four length bytes and the NAL header byte after them can be read.
      for (std::size_t at = 0; at + 4 < first[n].data.size();) {
        const auto& d = first[n].data;
        const std::size_t len =
            std::size_t{d[at]} << 24 | std::size_t{d[at + 1]} << 16 | std::size_t{d[at + 2]} << 8 | d[at + 3];
        const int type = d[at + 4] & 0x1F;
        if (type == 1 || type == 5) {
          // The length is clamped to what the buffer still holds. Emulation prevention bytes have
          // to go before bits are read, or they would shift the number.
          const auto payload =
              h264::unescape(std::span<const std::uint8_t>(d).subspan(at + 4, std::min(len, d.size() - at - 4)));
          h264::BitReader header(std::span<const std::uint8_t>(payload).subspan(1));
          // It is the first field after the NAL header byte, in Exp-Golomb code: 200 is stored as
          // 201, seven zero bits and then 11001001.
          slice_starts.push_back(header.ue());  // first_mb_in_slice
        }
        at += 4 + len;
      }
      EXPECT_EQ(slice_starts, first_mbs) << "frame " << n;
    }
  }
}

// A shared desktop mostly stands still while a few characters or a pointer change: each change must
// reach the viewer in the frame that brought it, and the still frames in between must cost next to
// nothing (no area coded again that did not change).
TEST(OpenH264Backend, DesktopUsageShowsSmallChangesOnAStillDesktopAtOnceAndStillFramesStaySmall) {
  constexpr int kWidth = 640, kHeight = 368, kFrames = 30, kGlyphsAt = 10, kPointerAt = 20;
  struct Box {
    int x0, y0, x1, y1;
  };
  // Right and bottom edges are exclusive. The glyph box is 54 wide, six cells of 9 pixels, each
  // with 7 columns of character and 2 of gap.
  constexpr Box kGlyphs{200, 150, 254, 161}, kPointer{560, 330, 572, 342};
  // Depends on n only through the two thresholds, so frames 0 to 9, 10 to 19 and 20 to 29 are
  // three runs of identical pictures.
  const auto desktop = [&](int n) {
    Bytes px(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::uint32_t rgb = 0x2B4F6E;                                  // background
        if (x >= 80 && x < 480 && y >= 46 && y < 316) rgb = 0xFAFAFA;  // a window
        if (n >= kGlyphsAt && x >= kGlyphs.x0 && x < kGlyphs.x1 && y >= kGlyphs.y0 && y < kGlyphs.y1 &&
            (x - kGlyphs.x0) % 9 < 7 && (x + y) % 3 != 0)
          rgb = 0x1A1A1A;  // six characters typed into it
        // The pointer is a triangle that widens by a pixel a row, from none in row 330 to 11 in
        // row 341.
        if (n >= kPointerAt && x >= kPointer.x0 && y >= kPointer.y0 && y < kPointer.y1 &&
            x < kPointer.x0 + y - kPointer.y0)
          rgb = 0xFFFFFF;  // a pointer over the background
        std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kWidth + x) * 4];
        p[0] = rgb & 0xFF, p[1] = (rgb >> 8) & 0xFF, p[2] = (rgb >> 16) & 0xFF, p[3] = 0xFF;
      }
    return px;
  };
  std::vector<Bytes> sources;
  for (int n = 0; n < kFrames; ++n) sources.push_back(desktop(n));
  std::vector<EncodedFrame> frames;
  auto enc = Encoder::with_ltr(encode::openh264_backend(encode::Usage::Desktop, 3), kWidth, kHeight, 30, 6'000'000,
                               nullptr, [&](EncodedFrame f) { frames.push_back(std::move(f)); });
  ASSERT_TRUE(enc) << enc.error().message();
  for (int n = 0; n < kFrames; ++n)
    ASSERT_TRUE(enc->encode(Picture::bgrx(sources[n].data(), kWidth * 4, kWidth, kHeight), {n, 30}));
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  auto decoder = H264Decoder::open(*frames[0].parameter_sets);
  ASSERT_TRUE(decoder);
  for (int n = 0; n < kFrames; ++n) {
    const auto picture = decoder->decode(frames[n].data);
    ASSERT_TRUE(picture) << "frame " << n << " did not decode";
    // Takes the largest error in the box, not the mean over the picture, which would hide a
    // missing change: the characters have luma 38 on a window of 231, yet all 594 pixels of their
    // box wrong by 193 would add less than 0.5 to the mean of 235520 pixels.
    const auto worst = [&](const Box& b) {
      int most = 0;
      for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
          most = std::max(most, std::abs(picture->planes[0][y * picture->strides[0] + x] -
                                         luma(&sources[n][(static_cast<std::size_t>(y) * kWidth + x) * 4])));
      return most;
    };
    // The marks differ from what lies under them by 150 to 200 in luma.
    EXPECT_LE(worst(kGlyphs), 16) << "frame " << n << ": the characters";
    EXPECT_LE(worst(kPointer), 16) << "frame " << n << ": the pointer";
    // The first six frames and the two that bring a change may be larger. The bit rate would allow
    // 6000000 / 30 / 8 = 25000 bytes a frame, so the limit for a still frame is a 25th of that.
    if (n > 5 && n != kGlyphsAt && n != kPointerAt) {
      EXPECT_LT(frames[n].data.size(), 1000u) << "frame " << n << " is a still frame";
    }
  }
}

TEST(OpenH264Backend, APictureOfAnotherSizeFailsTheFrameAndTheNextIsAKeyFrame) {
  std::vector<EncodedFrame> frames;
  auto enc = Encoder::with_ltr(encode::openh264_backend(encode::Usage::Screen), 64, 64, 60, 1'000'000, nullptr,
                               [&](EncodedFrame f) { frames.push_back(std::move(f)); });
  ASSERT_TRUE(enc);
  const Bytes small = bgrx_frame(32, 32, 0), right = bgrx_frame(64, 64, 0);
  const auto failed = enc->encode(Picture::bgrx(small.data(), 32 * 4, 32, 32), {0, 60});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, EncodeError::Kind::Encode);
  EXPECT_TRUE(enc->want_key());
  ASSERT_TRUE(enc->encode(Picture::bgrx(right.data(), 64 * 4, 64, 64), {1, 60}));
  // The failed picture must not have reached the callback, so the only frame here is that of the
  // second call.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].key);
  EXPECT_TRUE(frames[0].parameter_sets);
}

TEST(OpenH264Backend, ALossIsRepairedFromAnAcknowledgedLongTermReferenceWithoutAKeyFrame) {
  constexpr int kWidth = 320, kHeight = 240, kFrames = 50, kLostFrom = 36, kLostTo = 39;
  auto link = std::make_shared<LtrLink>();
  LtrTokens tokens;
  std::vector<EncodedFrame> frames;
  // Passing the link is what turns long-term references on. The encoder and this test share it,
  // the test playing both the sender and the receiver.
  auto enc = Encoder::with_ltr(encode::openh264_backend(encode::Usage::Camera), kWidth, kHeight, 30, 800'000, link,
                               [&](EncodedFrame f) { frames.push_back(std::move(f)); });
  ASSERT_TRUE(enc);
  ASSERT_TRUE(enc->has_ltr());
  std::vector<Bytes> sources;
  std::optional<H264Decoder> decoder;
  for (int n = 0; n < kFrames; ++n) {
    // The receiver lost frames kLostFrom..kLostTo and asks for a refresh once the next one arrives.
    if (n == kLostTo + 1) {
      // The request has to precede the encode call for frame 40, which is the frame expected to
      // answer it.
      ASSERT_TRUE(link->request_refresh()) << "a frame was acknowledged before the loss";
    }
    // Frame 40 shows picture 0 again, so the square jumps from x 176 back to x 20 in the very
    // frame that repairs the loss.
    sources.push_back(bgrx_frame(kWidth, kHeight, n % 40));
    ASSERT_TRUE(enc->encode(Picture::bgrx(sources.back().data(), kWidth * 4, kWidth, kHeight), {n, 30}));
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(n + 1));
    const EncodedFrame& f = frames.back();
    const auto number = static_cast<std::uint16_t>(n);
    // Lost frames are recorded too, since the sender did send them. Publishing afterwards tells
    // the link which key frame the sender has accepted; without that a refresh request is refused.
    tokens.record(number, f.ts, f.key, f.ltr, f.ltr_token);
    link->publish({}, tokens);
    if (n == kLostTo + 1) {
      EXPECT_TRUE(f.ltr) << "the repair is a refresh";
      EXPECT_FALSE(f.key) << "the repair is no key frame";
    }
    // A lost frame is neither decoded nor acknowledged, while the encoder goes on as if it had
    // arrived.
    if (n >= kLostFrom && n <= kLostTo) continue;
    if (!decoder) decoder = H264Decoder::open(*f.parameter_sets);
    ASSERT_TRUE(decoder);
    const auto picture = decoder->decode(f.data);
    ASSERT_TRUE(picture) << "frame " << n << " did not decode";
    if (n > kLostTo) {
      EXPECT_LT(luma_error(*picture, sources[n]), 1.0) << "frame " << n << " is damaged";
    }
    // Frame 35 is the last one acknowledged, so the repair at 40 can rest only on references the
    // decoder has seen.
    if (n < kLostFrom) link->publish(tokens.acked(number), tokens);  // acknowledged while nothing is lost
  }
  int with_token = 0;
  for (const auto& f : frames) with_token += f.ltr_token.has_value();
  EXPECT_GT(with_token, 0);
}

}  // namespace
}  // namespace dovrin::video
