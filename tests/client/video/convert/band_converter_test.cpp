#include "client/video/convert/band_converter.h"

#include <gtest/gtest.h>

#include <libyuv/convert.h>

#include <vector>

#include "tests/support/noise.h"

namespace dovrin::video::convert {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::noise;

// A source picture of random pixels whose rows are longer than the picture (stride padding), so a
// band that starts at the wrong row or reads the wrong stride shows in the result.
struct Source {
  Source(Picture::Layout layout, int width, int height, unsigned seed) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    if (layout == Picture::Layout::BGRX) {
      const int stride = 4 * width + 12;
      main = noise(static_cast<std::size_t>(stride) * height, seed);
      picture = Picture::bgrx(main.data(), stride, width, height);
    } else {
      const int stride = width + 6, uv_stride = 2 * cw + 10;
      main = noise(static_cast<std::size_t>(stride) * height, seed);
      chroma = noise(static_cast<std::size_t>(uv_stride) * ch, seed + 1);
      picture = {Picture::Layout::NV12, width, height, {main.data(), chroma.data(), nullptr}, {stride, uv_stride, 0}};
    }
  }
  Bytes main, chroma;
  Picture picture;
};

// An I420 result with stride padding; the padding must stay as it was.
struct Result {
  Result(int width, int height) : w(width), cw((width + 1) / 2), ch((height + 1) / 2) {
    y.assign(static_cast<std::size_t>(w + 8) * height, 0xA5);
    u.assign(static_cast<std::size_t>(cw + 4) * ch, 0xA5);
    v.assign(static_cast<std::size_t>(cw + 4) * ch, 0xA5);
  }
  I420Planes planes() { return {y.data(), w + 8, u.data(), cw + 4, v.data(), cw + 4}; }
  bool operator==(const Result&) const = default;
  int w, cw, ch;
  Bytes y, u, v;
};

// The same conversion as one libyuv pass over the whole picture.
Result single_pass(const Picture& p) {
  Result r(p.width, p.height);
  const I420Planes o = r.planes();
  const int status = p.layout == Picture::Layout::BGRX
                         ? libyuv::ARGBToI420(p.planes[0], p.strides[0], o.y, o.y_stride, o.u, o.u_stride, o.v,
                                              o.v_stride, p.width, p.height)
                         : libyuv::NV12ToI420(p.planes[0], p.strides[0], p.planes[1], p.strides[1], o.y, o.y_stride,
                                              o.u, o.u_stride, o.v, o.v_stride, p.width, p.height);
  EXPECT_EQ(status, 0);
  return r;
}

const char* name(Picture::Layout layout) { return layout == Picture::Layout::BGRX ? "BGRX" : "NV12"; }

TEST(BandConverter, GivesTheSinglePassResultByteForByte) {
  // Odd widths and heights (the last chroma row from one row), pictures of a single band, bands that
  // do not divide the height, and the share's sizes.
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {7, 3}, {33, 17}, {64, 16}, {65, 37}, {321, 241}, {1662, 1080}, {1920, 1080}};
  for (const auto layout : {Picture::Layout::BGRX, Picture::Layout::NV12}) {
    for (const int helpers : {0, 1, 3}) {
      auto converter = BandConverter::create(helpers);
      ASSERT_TRUE(converter);
      for (const auto& s : sizes) {
        const Source source(layout, s.width, s.height, static_cast<unsigned>(s.width * 31 + s.height));
        Result banded(s.width, s.height);
        ASSERT_TRUE(converter->convert(source.picture, banded.planes()));
        EXPECT_TRUE(banded == single_pass(source.picture))
            << name(layout) << " " << s.width << "x" << s.height << " with " << helpers << " helpers";
      }
    }
  }
}

TEST(BandConverter, EveryPictureOfALongRunIsWhole) {
  // Back-to-back pictures of changing sizes on one converter: a helper still on the previous
  // picture's bands, or one that takes a band of the next picture from the previous one's job, leaves
  // rows wrong or unwritten.
  auto converter = BandConverter::create(3);
  ASSERT_TRUE(converter);
  for (int n = 0; n < 300; ++n) {
    const int width = 96 + 2 * (n % 5), height = 64 + 18 * (n % 7);
    const Source source(Picture::Layout::BGRX, width, height, static_cast<unsigned>(n));
    Result banded(width, height);
    ASSERT_TRUE(converter->convert(source.picture, banded.planes()));
    ASSERT_TRUE(banded == single_pass(source.picture)) << "picture " << n;
  }
}

TEST(BandConverter, RefusesWhatItCannotConvertAndWritesNothing) {
  const Source bgrx(Picture::Layout::BGRX, 64, 48, 1);
  Result out(64, 48);
  const Result untouched = out;
  auto converter = BandConverter::create(2);
  ASSERT_TRUE(converter);
  Picture i420 = Picture::i420(bgrx.main.data(), 64, bgrx.main.data(), 32, bgrx.main.data(), 32, 64, 48);
  Picture no_pixels = bgrx.picture;
  no_pixels.planes[0] = nullptr;
  Picture short_rows = bgrx.picture;
  short_rows.strides[0] = 4 * 64 - 1;
  Picture empty = bgrx.picture;
  empty.height = 0;
  for (const Picture& p : {i420, no_pixels, short_rows, empty}) EXPECT_FALSE(converter->convert(p, out.planes()));
  I420Planes narrow = out.planes();
  narrow.u_stride = 31;
  EXPECT_FALSE(converter->convert(bgrx.picture, narrow));
  EXPECT_TRUE(out == untouched);
  // Bands start on an even row and lie inside the picture.
  EXPECT_FALSE(convert_rows(bgrx.picture, out.planes(), 1, 48));
  EXPECT_FALSE(convert_rows(bgrx.picture, out.planes(), 0, 49));
  EXPECT_FALSE(convert_rows(bgrx.picture, out.planes(), 10, 10));
  EXPECT_TRUE(out == untouched);
}

}  // namespace
}  // namespace dovrin::video::convert
