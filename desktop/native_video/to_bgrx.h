#pragma once
// A decoded 4:2:0 picture to the 32-bit pixels of a tile's surface (blue first, the fourth byte
// unset), from 720p up in row bands on a band pool: the same bytes as one libyuv pass over the picture.
//
//   to_bgrx(pool, {{y, u, v}, {ys, us, vs}, w, h, false}, surface.data(), surface.stride());

#include <cstdint>

#include "runtime/band_pool.h"

namespace dovrin::desktop::native_video {

// Planes Y, U, V (chroma halved both ways, rounded up); `full_range` for JPEG-range pictures, else
// limited range; both read as BT.601.
struct Yuv420 {
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int strides[3] = {0, 0, 0};
  int width = 0;
  int height = 0;
  bool full_range = false;
};

// Pictures of at least this many pixels (1280 x 720) are split into bands; smaller ones are converted
// in one pass on the caller.
inline constexpr long kBandedPixels = 1280L * 720;

// Converts `in` into `out` (`stride` bytes a row, the picture's size) and returns when every row is
// written. False for an empty picture, missing planes or rows shorter than the picture.
bool to_bgrx(rt::BandPool& pool, const Yuv420& in, std::uint8_t* out, int stride);

}  // namespace dovrin::desktop::native_video
