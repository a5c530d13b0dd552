/*
 * Converts a picture to I420 by cutting it into row bands that a thread pool works through. The
 * band function checks its input and offsets every plane pointer to the band's first row, so bands
 * write to separate rows and need no lock. The one thing they share is a failure flag, read after
 * the pool's run has returned.
 */
#include "client/video/convert/band_converter.h"

#include <algorithm>
#include <atomic>

#include <libyuv/convert.h>

#include "runtime/band_pool.h"

namespace dovrin::video::convert {

namespace {

bool valid(const Picture& picture, const I420Planes& out) {
  // Chroma width rounds up, so a picture 5 pixels wide needs 3 chroma samples per row.
  const int w = picture.width, cw = (w + 1) / 2;
  if (w <= 0 || picture.height <= 0) return false;
  if (!out.y || !out.u || !out.v || out.y_stride < w || out.u_stride < cw || out.v_stride < cw) return false;
  switch (picture.layout) {
    case Picture::Layout::BGRX: return picture.planes[0] && picture.strides[0] >= 4 * w;
    case Picture::Layout::NV12:
      // NV12 interleaves U and V, so a chroma row takes two bytes per sample pair.
      return picture.planes[0] && picture.planes[1] && picture.strides[0] >= w && picture.strides[1] >= 2 * cw;
    case Picture::Layout::I420: return false;
  }
  return false;
}

}  // namespace

bool convert_rows(const Picture& picture, const I420Planes& out, int first, int end) {
  // An odd `first` would start in the middle of a chroma row, which covers two luma rows.
  if (!valid(picture, out) || first < 0 || first % 2 != 0 || end <= first || end > picture.height) return false;
  const int w = picture.width, rows = end - first;
  // Widening before the multiplication keeps the offset of a large picture from overflowing int.
  std::uint8_t* y = out.y + static_cast<std::ptrdiff_t>(first) * out.y_stride;
  std::uint8_t* u = out.u + static_cast<std::ptrdiff_t>(first / 2) * out.u_stride;
  std::uint8_t* v = out.v + static_cast<std::ptrdiff_t>(first / 2) * out.v_stride;
  const std::uint8_t* src = picture.planes[0] + static_cast<std::ptrdiff_t>(first) * picture.strides[0];
  if (picture.layout == Picture::Layout::BGRX)
    return libyuv::ARGBToI420(src, picture.strides[0], y, out.y_stride, u, out.u_stride, v, out.v_stride, w, rows) == 0;
  const std::uint8_t* uv = picture.planes[1] + static_cast<std::ptrdiff_t>(first / 2) * picture.strides[1];
  return libyuv::NV12ToI420(src, picture.strides[0], uv, picture.strides[1], y, out.y_stride, u, out.u_stride, v,
                            out.v_stride, w, rows) == 0;
}

std::expected<BandConverter, std::error_code> BandConverter::create(int helpers) {
  auto pool = rt::BandPool::create("video-convert", helpers);
  if (!pool) return std::unexpected(pool.error());
  return BandConverter(std::move(*pool));
}

BandConverter::BandConverter(rt::BandPool pool) : pool_(std::move(pool)) {}

int BandConverter::helpers() const { return pool_.helpers(); }

bool BandConverter::convert(const Picture& picture, const I420Planes& out) {
  if (!valid(picture, out)) return false;
  const int rows = rt::picture_band_rows(picture.height, helpers() + 1);
  std::atomic<bool> failed{false};
  // The division rounds up so a short last band is counted: 1080 rows in bands of 272 give 4
  // bands, the last covering rows 816 to 1080.
  pool_.run((picture.height + rows - 1) / rows, [&](int band) {
    const int first = band * rows;
    if (!convert_rows(picture, out, first, std::min(first + rows, picture.height)))
      failed.store(true, std::memory_order_relaxed);
  });
  return !failed.load(std::memory_order_relaxed);
}

}  // namespace dovrin::video::convert
