/*
 * Compares the banded conversion of planar YUV pictures with a single libyuv call over the whole
 * picture, and checks which inputs are refused. The first test fills planes with seeded noise,
 * converts them through pools with different numbers of helpers and requires identical buffers.
 * The second changes one property at a time of a picture that is otherwise accepted.
 */
#include "desktop/native_video/to_bgrx.h"

#include <gtest/gtest.h>

#include <libyuv/convert_argb.h>

#include <vector>

#include "tests/support/noise.h"

namespace dovrin::desktop::native_video {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::noise;

TEST(ToBgrx, GivesTheSinglePassPixelsByteForByte) {
  // Random planes with padded rows, odd sizes (a last chroma row for one row) below and above the size
  // from which pictures are banded, pictures of a single band, and the camera sizes; both ranges.
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {5, 3}, {31, 17}, {64, 16}, {97, 51}, {640, 360}, {1280, 720}, {1283, 721}};
  for (const int helpers : {0, 1, 3}) {
    auto pool = rt::BandPool::create("to-bgrx-test", helpers);
    ASSERT_TRUE(pool);
    for (const auto& s : sizes) {
      for (const bool full_range : {false, true}) {
        // Chroma sizes round up, so a 5x3 picture has 3x2 chroma planes, with strides of 10 for
        // luma, 6 for chroma and 28 for the output.
        const int cw = (s.width + 1) / 2, ch = (s.height + 1) / 2, ys = s.width + 5, cs = cw + 3,
                  stride = 4 * s.width + 8;
        const auto seed = static_cast<unsigned>(s.width * 131 + s.height);
        const Bytes y = noise(static_cast<std::size_t>(ys) * s.height, seed),
                    u = noise(static_cast<std::size_t>(cs) * ch, seed + 1),
                    v = noise(static_cast<std::size_t>(cs) * ch, seed + 2);
        // Both buffers start with the same fill, so the comparison also covers the 8 padding bytes
        // after each output row.
        Bytes banded(static_cast<std::size_t>(stride) * s.height, 0x5A), single = banded;
        ASSERT_TRUE(to_bgrx(*pool, {{y.data(), u.data(), v.data()}, {ys, cs, cs}, s.width, s.height, full_range},
                            banded.data(), stride));
        // J420 is libyuv's full range variant and I420 its limited range one.
        const auto reference = full_range ? &libyuv::J420ToARGB : &libyuv::I420ToARGB;
        ASSERT_EQ(reference(y.data(), ys, u.data(), cs, v.data(), cs, single.data(), stride, s.width, s.height), 0);
        EXPECT_TRUE(banded == single) << s.width << "x" << s.height << (full_range ? " full" : " limited")
                                      << " range with " << helpers << " helpers";
      }
    }
  }
}

TEST(ToBgrx, RefusesMissingPlanesAndShortRows) {
  auto pool = rt::BandPool::create("to-bgrx-test", 1);
  ASSERT_TRUE(pool);
  const Bytes y(64 * 32, 80), u(32 * 16, 128), v(32 * 16, 128);
  Bytes out(64 * 4 * 32, 0x5A);
  const Bytes untouched = out;
  const Yuv420 good{{y.data(), u.data(), v.data()}, {64, 32, 32}, 64, 32, false};
  Yuv420 no_v = good, short_luma = good, short_chroma = good, empty = good;
  no_v.planes[2] = nullptr;
  // One byte less than the 64 a luma row needs; the chroma case below is likewise one short of 32.
  short_luma.strides[0] = 63;
  short_chroma.strides[1] = 31;
  empty.height = 0;
  for (const Yuv420& in : {no_v, short_luma, short_chroma, empty}) EXPECT_FALSE(to_bgrx(*pool, in, out.data(), 64 * 4));
  EXPECT_FALSE(to_bgrx(*pool, good, out.data(), 64 * 4 - 1));
  EXPECT_FALSE(to_bgrx(*pool, good, nullptr, 64 * 4));
  // Must come before the accepted call, which writes to the same buffer.
  EXPECT_TRUE(out == untouched);
  // Shows that the unchanged picture is accepted, so each refusal above comes from its one change.
  EXPECT_TRUE(to_bgrx(*pool, good, out.data(), 64 * 4));
}

}  // namespace
}  // namespace dovrin::desktop::native_video
