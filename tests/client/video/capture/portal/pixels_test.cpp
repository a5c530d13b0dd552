// Screen-cast pictures in each byte order PipeWire hands out, to I420 at the same and at a smaller size.

#include "client/video/capture/portal/pixels.h"

#include <gtest/gtest.h>

#include <array>

namespace dovrin::video::capture::portal {
namespace {

// The I420 values of an 0xRRGGBB colour (studio range, as the conversion computes them).
struct Yuv {
  int y, u, v;
};
Yuv yuv_of(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return {16 + (66 * r + 129 * g + 25 * b + 128) / 256, (112 * b - 74 * g - 38 * r + 0x8080) >> 8,
          (112 * r - 94 * g - 18 * b + 0x8080) >> 8};
}

// `width` × `height` pixels of `rgb` laid out in `order`, rows padded to `stride` bytes with junk.
std::vector<std::uint8_t> picture(std::uint32_t rgb, ByteOrder order, int width, int height, int stride) {
  const std::uint8_t r = rgb >> 16, g = rgb >> 8, b = rgb;
  std::array<std::uint8_t, 4> px{};
  switch (order) {
    case ByteOrder::Bgrx: px = {b, g, r, 0xFF}; break;
    case ByteOrder::Rgbx: px = {r, g, b, 0xFF}; break;
    case ByteOrder::Xrgb: px = {0xFF, r, g, b}; break;
    case ByteOrder::Xbgr: px = {0xFF, b, g, r}; break;
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(stride) * height, 0xA5);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) std::copy(px.begin(), px.end(), out.begin() + y * stride + x * 4);
  return out;
}

TEST(PortalPixels, EveryByteOrderKeepsItsColoursAtEitherSize) {
  constexpr std::uint32_t kColour = 0x20A0E0;  // three different channels: a swap shows
  const Yuv want = yuv_of(kColour);
  for (const ByteOrder order : {ByteOrder::Bgrx, ByteOrder::Rgbx, ByteOrder::Xrgb, ByteOrder::Xbgr}) {
    for (const Size size : {Size{16, 8}, Size{8, 4}}) {
      SCOPED_TRACE(testing::Message() << "order " << static_cast<int>(order) << " to " << size.width);
      const auto pixels = picture(kColour, order, 16, 8, 16 * 4 + 12);
      std::vector<std::uint8_t> scratch;
      auto frame = to_frame(pixels.data(), 16 * 4 + 12, 16, 8, order, size, scratch);
      ASSERT_EQ(frame->width, static_cast<int>(size.width));
      ASSERT_EQ(frame->height, static_cast<int>(size.height));
      const std::size_t luma = size.width * size.height, chroma = luma / 4;
      for (std::size_t i = 0; i < luma; ++i) ASSERT_NEAR(frame->i420[i], want.y, 1) << "luma " << i;
      for (std::size_t i = 0; i < chroma; ++i) {
        ASSERT_NEAR(frame->i420[luma + i], want.u, 1) << "U " << i;
        ASSERT_NEAR(frame->i420[luma + chroma + i], want.v, 1) << "V " << i;
      }
    }
  }
}

}  // namespace
}  // namespace dovrin::video::capture::portal
