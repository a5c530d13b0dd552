#include "desktop/native_video/surface.h"

#include <cairo.h>

namespace dovrin::desktop::native_video {

Surface Surface::create(int width, int height) {
  Surface out;
  cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(made);
    return out;
  }
  out.surface_ = made;
  return out;
}

Surface::Surface(const Surface& other) : surface_(other.surface_ ? cairo_surface_reference(other.surface_) : nullptr) {}
Surface::~Surface() {
  if (surface_) cairo_surface_destroy(surface_);
}
int Surface::width() const { return cairo_image_surface_get_width(surface_); }
int Surface::height() const { return cairo_image_surface_get_height(surface_); }
int Surface::stride() const { return cairo_image_surface_get_stride(surface_); }
std::uint8_t* Surface::data() const {
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}
void Surface::mark_dirty() const { cairo_surface_mark_dirty(surface_); }
bool Surface::shared() const { return surface_ && cairo_surface_get_reference_count(surface_) > 1; }

}  // namespace dovrin::desktop::native_video
