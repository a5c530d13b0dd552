// The pointer drawn into a picture converted from pixels the capture may only read.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "client/video/capture/x11/pointer.h"
#include "client/video/convert/band_converter.h"

namespace dovrin::video::capture::x11 {
namespace {

// The seed fixes every byte, so a failing run can be repeated exactly. The fourth byte of each
// pixel is random too.
std::vector<std::uint8_t> noise_bgrx(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
  for (auto& b : px) b = static_cast<std::uint8_t>(random());
  return px;
}

// A premultiplied pointer image whose alphas run from transparent to opaque.
std::vector<std::uint32_t> pointer_argb(int width, int height) {
  std::mt19937 random(7);
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < argb.size(); ++i) {
    // Pixels 0, 4, 8 and so on are transparent and 1, 5, 9 opaque, so any image of two pixels or
    // more has both ends of the range; the rest get random alphas.
    const std::uint32_t alpha = i % 4 == 0 ? 0 : i % 4 == 1 ? 255 : random() & 0xFF;
    std::uint32_t px = alpha << 24;
    // In premultiplied colour no channel may exceed its alpha: alpha 128 allows 0 to 128. A
    // transparent pixel ends up as the word 0.
    for (int channel = 0; channel < 3; ++channel) px |= (alpha ? random() % (alpha + 1) : 0) << (8 * channel);
    argb[i] = px;
  }
  return argb;
}

// What the picture must be: a writable copy of the pixels with the pointer drawn over it, converted whole.
std::vector<std::uint8_t> drawn_then_converted(std::vector<std::uint8_t> px, int width, int height,
                                               const PointerImage* pointer) {
  // px was passed by value, so drawing here leaves the caller's pixels as they were.
  if (pointer) draw_pointer(*pointer, px.data(), width, height);
  auto frame = Frame::make(width, height);
  EXPECT_TRUE(convert::convert_rows(Picture::bgrx(px.data(), width * 4, width, height),
                                    {frame->y(), width, frame->u(), width / 2, frame->v(), width / 2}, 0, height));
  return frame->i420;
}

TEST(X11Pointer, ThePictureIsTheConversionOfThePixelsWithThePointerDrawnIn) {
  constexpr int kWidth = 64, kHeight = 48;
  const auto pixels = noise_bgrx(kWidth, kHeight, 1);
  struct Case {
    const char* name;
    int width, height, left, top;
  };
  // An 11 by 13 pointer at -5, -4 leaves columns 0 to 5 and rows 0 to 8 in the picture; at 58, 41
  // it leaves 6 columns and 7 rows. With top -13 its last row is row -1, so nothing is drawn. Odd
  // positions count because a chroma sample covers a 2 by 2 block, which the pointer's edge then
  // splits.
  const Case cases[] = {
      {"inside, even", 11, 13, 10, 8},
      {"inside, odd", 11, 13, 11, 9},
      {"one pixel", 1, 1, 33, 21},
      {"off the top left", 11, 13, -5, -4},
      {"off the bottom right", 11, 13, 58, 41},
      {"on the last pixel", 11, 13, 63, 47},
      {"wholly right of it", 11, 13, 64, 10},
      {"wholly above it", 11, 13, 5, -13},
      {"larger than the picture", 80, 60, -3, -3},
  };
  // One scratch buffer serves all the calls, so a result that depends on what an earlier pointer
  // left in it fails here.
  std::vector<std::uint8_t> scratch;
  for (const Case& c : cases) {
    const auto argb = pointer_argb(c.width, c.height);
    const PointerImage pointer{argb.data(), c.width, c.height, c.left, c.top};
    auto frame = Frame::make(kWidth, kHeight);
    to_i420_with_pointer(pixels.data(), kWidth * 4, &pointer, *frame, scratch);
    EXPECT_EQ(frame->i420, drawn_then_converted(pixels, kWidth, kHeight, &pointer)) << c.name;
  }
  auto frame = Frame::make(kWidth, kHeight);
  to_i420_with_pointer(pixels.data(), kWidth * 4, nullptr, *frame, scratch);
  EXPECT_EQ(frame->i420, drawn_then_converted(pixels, kWidth, kHeight, nullptr)) << "no pointer";
}

TEST(X11Pointer, BlendingAddsThePremultipliedPointerOverWhatShowsThrough) {
  // The words are ARGB but the bytes run B, G, R, X, so 0xFF102030 becomes 0x30, 0x20, 0x10. At
  // alpha 0x80, 127 of 255 parts show through: 200 * 127 / 255 is 99, giving blue 115, green 131
  // and red 163.
  const std::uint32_t argb[] = {0x00000000, 0xFF102030, 0x80402010};
  std::vector<std::uint8_t> px(3 * 4, 200);
  draw_pointer({argb, 3, 1, 0, 0}, px.data(), 3, 1);
  const std::vector<std::uint8_t> expected = {200,
                                              200,
                                              200,
                                              200,  // transparent: untouched
                                              0x30,
                                              0x20,
                                              0x10,
                                              200,  // opaque: the pointer's own
                                              0x10 + 200 * 127 / 255,
                                              0x20 + 200 * 127 / 255,
                                              0x40 + 200 * 127 / 255,
                                              200};
  EXPECT_EQ(px, expected);
}

}  // namespace
}  // namespace dovrin::video::capture::x11
