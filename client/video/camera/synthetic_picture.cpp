/*
 * Draws numbered test frames and reads the number back out of a picture. draw_synthetic_frame
 * covers a blank I420 image with a diagonal gradient, then paints a dark box and eight digits over
 * its top-left corner. read_synthetic_frame_number samples the same grid of cells and matches each
 * 3 × 5 pattern against kDigits. Both sides derive the grid from cell_size and the layout
 * constants, so a change to these must suit drawing and reading alike.
 */
#include "client/video/camera/synthetic_picture.h"

#include <algorithm>
#include <array>
#include <string>

namespace dovrin::video::camera {
namespace {

// 3 × 5 digits, one row a byte, the top bit of three the leftmost cell.
constexpr std::array<std::array<std::uint8_t, 5>, 10> kDigits = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};
constexpr int kDigitCount = 8;                     // numbers are drawn zero-padded to this many digits
// With eight digits this is 33 cells. At 1280 × 720, cell_size takes the smaller of 1280 / 66 = 19
// and 720 / 14 = 51, so the box is 627 pixels wide.
constexpr int kCellsAcross = kDigitCount * 4 + 1;  // a blank column after each digit, one before
constexpr std::uint8_t kInk = 235, kPaper = 16;

// The side of one font cell in pixels: the digits span about half the picture's width, and a cell
// is at least 2 pixels so that each can be sampled at its centre.
int cell_size(int width, int height) { return std::max(2, std::min(width / (2 * kCellsAcross), height / 14)); }

}  // namespace

I420Image I420Image::blank(int width, int height) {
  I420Image image{width, height, {}, {}, {}};
  image.y.assign(static_cast<std::size_t>(width) * height, kPaper);
  const auto chroma = static_cast<std::size_t>(image.chroma_width()) * image.chroma_height();
  image.u.assign(chroma, 128);
  image.v.assign(chroma, 128);
  return image;
}

I420Image draw_synthetic_frame(std::uint64_t number, int width, int height) {
  I420Image image = I420Image::blank(std::max(width, 2), std::max(height, 2));
  const int w = image.width, h = image.height;
  // The pattern moves 4 steps a frame and its shift repeats after 64 frames: frame 65 gives 260 %
  // 256 = 4, the same as frame 1.
  const auto shift = static_cast<int>(number * 4 % 256);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      image.y[static_cast<std::size_t>(row) * w + col] = static_cast<std::uint8_t>(32 + (col + row + shift) % 192);
  for (int row = 0; row < image.chroma_height(); ++row)
    for (int col = 0; col < image.chroma_width(); ++col) {
      const auto at = static_cast<std::size_t>(row) * image.chroma_width() + col;
      image.u[at] = static_cast<std::uint8_t>(64 + (col * 128 / image.chroma_width() + shift / 2) % 128);
      image.v[at] = static_cast<std::uint8_t>(64 + row * 128 / image.chroma_height());
    }

  const int cell = cell_size(w, h);
  // The remainder has at most eight digits, so the padding count below cannot go negative; frame
  // 42 becomes 00000042.
  std::string digits = std::to_string(number % 100'000'000);
  digits.insert(0, kDigitCount - digits.size(), '0');
  // A dark box behind the digits, one cell of margin all round, neutral chroma.
  for (int row = 0; row < std::min(h, 7 * cell); ++row)
    for (int col = 0; col < std::min(w, kCellsAcross * cell); ++col) {
      image.y[static_cast<std::size_t>(row) * w + col] = kPaper;
      const auto at = static_cast<std::size_t>(row / 2) * image.chroma_width() + col / 2;
      image.u[at] = image.v[at] = 128;
    }
  for (int d = 0; d < kDigitCount; ++d) {
    const auto& glyph = kDigits[static_cast<std::size_t>(digits[static_cast<std::size_t>(d)] - '0')];
    for (int gy = 0; gy < 5; ++gy)
      for (int gx = 0; gx < 3; ++gx) {
        // Bit 2 is the left cell: a row value of 6 inks the left and middle cells and leaves the
        // right one as paper.
        if (!(glyph[static_cast<std::size_t>(gy)] >> (2 - gx) & 1)) continue;
        const int x0 = (1 + d * 4 + gx) * cell, y0 = (1 + gy) * cell;
        for (int row = y0; row < std::min(h, y0 + cell); ++row)
          for (int col = x0; col < std::min(w, x0 + cell); ++col)
            image.y[static_cast<std::size_t>(row) * w + col] = kInk;
      }
  }
  return image;
}

std::optional<std::uint64_t> read_synthetic_frame_number(const Picture& picture) {
  if (picture.layout != Picture::Layout::I420 || picture.planes[0] == nullptr) return std::nullopt;
  const int cell = cell_size(picture.width, picture.height);
  // The writer clips digits that do not fit, but the reader gives up, since sampling them would
  // leave the picture. The smallest readable size is 66 × 14, with 2-pixel cells.
  if (kCellsAcross * cell > picture.width || 7 * cell > picture.height) return std::nullopt;
  std::uint64_t number = 0;
  for (int d = 0; d < kDigitCount; ++d) {
    std::array<std::uint8_t, 5> glyph{};
    for (int gy = 0; gy < 5; ++gy)
      for (int gx = 0; gx < 3; ++gx) {
        const int x = (1 + d * 4 + gx) * cell + cell / 2, y = (1 + gy) * cell + cell / 2;
        const std::uint8_t luma = picture.planes[0][static_cast<std::size_t>(y) * picture.strides[0] + x];
        // The threshold is 125, midway between ink and paper, which leaves room for coding noise.
        if (luma > (kInk + kPaper) / 2) glyph[static_cast<std::size_t>(gy)] |= static_cast<std::uint8_t>(1 << (2 - gx));
      }
    const auto found = std::find(kDigits.begin(), kDigits.end(), glyph);
    if (found == kDigits.end()) return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(found - kDigits.begin());
  }
  return number;
}

}  // namespace dovrin::video::camera
