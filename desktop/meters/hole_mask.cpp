/*
 * Copies a hole's coverage bytes once into a cairo A8 surface for drawing to mask with, and keeps
 * the bytes too, so that a later hole can be compared by shape alone.
 */
#include "desktop/meters/hole_mask.h"

#include <cairo.h>

#include <algorithm>

namespace dovrin::desktop::meters {

HoleMask::HoleMask(const Hole& hole)
    : w_(hole.w),
      h_(hole.h),
      alpha_(hole.alpha),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(hole.w), static_cast<int>(hole.h))) {
  unsigned char* pixels = cairo_image_surface_get_data(surface_);
  if (!pixels) return;  // a surface in error (out of memory) draws nothing
  const int stride = cairo_image_surface_get_stride(surface_);
  const std::size_t w = hole.w;
  cairo_surface_flush(surface_);
  // Cairo pads each row to its stride, so rows go one by one: at width 5 and stride 8, row 2 is
  // read from byte 10 and written at 16.
  for (std::size_t y = 0; y < hole.h && (y + 1) * w <= hole.alpha.size(); ++y)
    std::copy_n(hole.alpha.begin() + static_cast<std::ptrdiff_t>(y * w), w,
                pixels + y * static_cast<std::size_t>(stride));
  cairo_surface_mark_dirty(surface_);
}

HoleMask::~HoleMask() { cairo_surface_destroy(surface_); }

bool HoleMask::same_shape(const Hole& hole) const { return hole.w == w_ && hole.h == h_ && hole.alpha == alpha_; }

}  // namespace dovrin::desktop::meters
