/*
 * Puts the pointer into a picture either by blending straight into writable pixels or, when the
 * pixels may only be read, by converting the whole picture first and then overwriting the part
 * under the pointer from a blended copy. The second way reuses the first on that small copy, so
 * both share one blending rule.
 */
#include "client/video/capture/x11/pointer.h"

#include <algorithm>
#include <cstring>

#include <libyuv/convert.h>

namespace dovrin::video::capture::x11 {

void draw_pointer(const PointerImage& pointer, std::uint8_t* pixels, int width, int height) {
  for (int row = 0; row < pointer.height; ++row) {
    const int y = pointer.top + row;
    if (y < 0 || y >= height) continue;
    for (int col = 0; col < pointer.width; ++col) {
      const int x = pointer.left + col;
      if (x < 0 || x >= width) continue;
      const std::uint32_t argb = pointer.argb[static_cast<std::size_t>(row) * pointer.width + col];
      const std::uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      std::uint8_t* px = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
      for (int channel = 0; channel < 3; ++channel) {
        const std::uint32_t src = (argb >> (8 * channel)) & 0xFF;
        // The source is already multiplied by its alpha, so only the background is weighted: 128
        // at alpha 128 over 200 gives 128 + 200 * 127 / 255 = 227. The cap keeps a colour larger
        // than its alpha from wrapping round.
        px[channel] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, src + px[channel] * (255 - alpha) / 255));
      }
    }
  }
}

void to_i420_with_pointer(const std::uint8_t* pixels, int stride, const PointerImage* pointer, Frame& frame,
                          std::vector<std::uint8_t>& scratch) {
  const int w = frame.width, h = frame.height, cw = w / 2;
  libyuv::ARGBToI420(pixels, stride, frame.y(), w, frame.u(), cw, frame.v(), cw, w, h);
  if (!pointer || pointer->width <= 0 || pointer->height <= 0) return;
  // Each chroma sample is made from one 2×2 block of pixels alone, so a rectangle on even rows and
  // columns converts to the same bytes as it does within the whole picture.
  const int left = std::clamp(pointer->left, 0, w) & ~1, top = std::clamp(pointer->top, 0, h) & ~1;
  // Far edges round up to even where near edges round down: a pointer at 5 and 4 wide covers
  // columns 4 to 10.
  const int right = std::min((std::clamp(pointer->left + pointer->width, 0, w) + 1) & ~1, w);
  const int bottom = std::min((std::clamp(pointer->top + pointer->height, 0, h) + 1) & ~1, h);
  const int pw = right - left, ph = bottom - top;
  if (pw <= 0 || ph <= 0) return;
  scratch.resize(static_cast<std::size_t>(pw) * ph * 4);
  for (int row = 0; row < ph; ++row)
    std::memcpy(&scratch[static_cast<std::size_t>(row) * pw * 4],
                pixels + static_cast<std::ptrdiff_t>(top + row) * stride + static_cast<std::ptrdiff_t>(left) * 4,
                static_cast<std::size_t>(pw) * 4);
  // The copy starts at the rectangle's corner, so the pointer's place is made relative to it.
  PointerImage within = *pointer;
  within.left -= left;
  within.top -= top;
  draw_pointer(within, scratch.data(), pw, ph);
  const std::size_t chroma = static_cast<std::size_t>(top / 2) * cw + static_cast<std::size_t>(left / 2);
  libyuv::ARGBToI420(scratch.data(), pw * 4, frame.y() + static_cast<std::size_t>(top) * w + left, w,
                     frame.u() + chroma, cw, frame.v() + chroma, cw, pw, ph);
}

}  // namespace dovrin::video::capture::x11
