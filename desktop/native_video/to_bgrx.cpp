#include "desktop/native_video/to_bgrx.h"

#include <algorithm>
#include <atomic>

#include <libyuv/convert_argb.h>

namespace dovrin::desktop::native_video {

bool to_bgrx(rt::BandPool& pool, const Yuv420& in, std::uint8_t* out, int stride) {
  const int w = in.width, cw = (w + 1) / 2;
  if (w <= 0 || in.height <= 0 || !out || stride < 4 * w) return false;
  if (!in.planes[0] || !in.planes[1] || !in.planes[2] || in.strides[0] < w || in.strides[1] < cw || in.strides[2] < cw)
    return false;
  const auto convert = in.full_range ? &libyuv::J420ToARGB : &libyuv::I420ToARGB;
  // Below 720p the helpers' wake-ups cost more than their share of the rows saves (30 fps pictures
  // converted in 0.08-0.17 ms: 0.96-1.31 x the worker alone with one to three helpers; at 720p 0.88 x,
  // at 1080p 0.64 x), so small pictures are one band on the worker.
  const bool banded = static_cast<long>(w) * in.height >= kBandedPixels;
  const int rows = banded ? rt::picture_band_rows(in.height, pool.helpers() + 1) : in.height;
  std::atomic<bool> failed{false};
  pool.run((in.height + rows - 1) / rows, [&](int band) {
    const int first = band * rows, end = std::min(first + rows, in.height);
    const auto at = [&](int plane, int row) {
      return in.planes[plane] + static_cast<std::ptrdiff_t>(row) * in.strides[plane];
    };
    if (convert(at(0, first), in.strides[0], at(1, first / 2), in.strides[1], at(2, first / 2), in.strides[2],
                out + static_cast<std::ptrdiff_t>(first) * stride, stride, w, end - first) != 0)
      failed.store(true, std::memory_order_relaxed);
  });
  return !failed.load(std::memory_order_relaxed);
}

}  // namespace dovrin::desktop::native_video
