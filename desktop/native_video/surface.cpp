/*
 * Manages cairo references and decides on which thread each is given up. `create` and `adopt_main`
 * share one check for failed surfaces and differ in the `main_` flag, which copies carry along and
 * the destructor consults.
 */
#include "desktop/native_video/surface.h"

#include <cairo.h>
#include <glib.h>

namespace dovrin::desktop::native_video {
namespace {

// Removing the source makes it run once, so the reference is dropped exactly once.
gboolean destroy_later(gpointer surface) {
  cairo_surface_destroy(static_cast<cairo_surface_t*>(surface));
  return G_SOURCE_REMOVE;
}

}  // namespace

Surface Surface::create(int width, int height) {
  Surface out = adopt_main(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  // Its pixels are plain memory with no display behind them, so any thread may release it.
  out.main_ = false;
  return out;
}

Surface Surface::adopt_main(cairo_surface_t* made) {
  Surface out;
  if (!made) return out;
  if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
    // A failed surface is still a reference handed over, so it is released here.
    cairo_surface_destroy(made);
    return out;
  }
  out.surface_ = made;
  out.main_ = true;
  return out;
}

Surface::Surface(const Surface& other)
    : surface_(other.surface_ ? cairo_surface_reference(other.surface_) : nullptr), main_(other.main_) {}

// Destroying a window's surface may talk to its display, which only the thread running the main
// loop does; with no loop running, any thread may.
Surface::~Surface() {
  if (!surface_) return;
  GMainContext* main = g_main_context_default();
  // Acquiring fails while another thread owns the main context; the reference then passes to an
  // idle callback there. A successful acquire is paired with the release below.
  if (main_ && !g_main_context_acquire(main)) {
    g_idle_add(&destroy_later, surface_);
    return;
  }
  cairo_surface_destroy(surface_);
  if (main_) g_main_context_release(main);
}

// These calls need a non-empty reference.
int Surface::width() const { return cairo_image_surface_get_width(surface_); }
int Surface::height() const { return cairo_image_surface_get_height(surface_); }
int Surface::stride() const { return cairo_image_surface_get_stride(surface_); }
std::uint8_t* Surface::data() const { return cairo_image_surface_get_data(surface_); }
void Surface::mark_dirty() const { cairo_surface_mark_dirty(surface_); }
void Surface::flush() const { cairo_surface_flush(surface_); }

}  // namespace dovrin::desktop::native_video
