// What the layer keeps of the page under its meters: only what a draw held, at the pixels it held them,
// forgotten with the boxes no longer followed.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>

#include "desktop/meters/page_under.h"

namespace {

using namespace dovrin::desktop::meters;

std::uint32_t pixel_at(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

// A window's frame as GTK draws a widget at (`ox`, `oy`): a buffer for the region's box (its device
// offset the box's corner), the context moved to the widget and cut to `clip` (widget pixels); every
// pixel a colour of its own window position.
struct Frame {
  Frame(int ox, int oy, PixelBox clip) {
    buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
    cairo_surface_set_device_offset(buffer, -50, -40);  // the box starts at (50, 40) of the window
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(buffer));
    const int stride = cairo_image_surface_get_stride(buffer) / 4;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x)
        data[y * stride + x] = 0xff000000u | static_cast<std::uint32_t>((x + 50) << 8 | (y + 40));
    cairo_surface_mark_dirty(buffer);
    cr = cairo_create(buffer);
    cairo_translate(cr, ox, oy);
    cairo_rectangle(cr, clip.x, clip.y, clip.w, clip.h);
    cairo_clip(cr);
  }
  ~Frame() {
    cairo_destroy(cr);
    cairo_surface_destroy(buffer);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  cairo_surface_t* buffer;
  cairo_t* cr;
};

TEST(PageUnder, KeepsOnlyWhatADrawHeldAndPaintsItBackWhereItLay) {
  PageUnder under;
  const PixelBox box{20, 10, 30, 20};
  under.follow({box});
  EXPECT_FALSE(under.holds(box));
  {
    // A draw of the left half only: the box is not held yet.
    Frame half(60, 50, {20, 10, 15, 20});
    under.keep(half.cr);
  }
  EXPECT_TRUE(under.holds({20, 10, 15, 20}));
  EXPECT_FALSE(under.holds(box));
  {
    Frame rest(60, 50, {35, 0, 100, 100});
    under.keep(rest.cr);
  }
  ASSERT_TRUE(under.holds(box));

  // Painted back on a blank surface at the widget's place, each pixel is the window's at that place.
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 120);
  cairo_t* cr = cairo_create(out);
  cairo_translate(cr, 60, 50);
  under.paint(cr, box);
  cairo_destroy(cr);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool in = x >= 80 && x < 110 && y >= 60 && y < 80;
      const std::uint32_t want = in ? 0xff000000u | static_cast<std::uint32_t>(x << 8 | y) : 0;
      ASSERT_EQ(pixel_at(out, x, y), want) << x << "," << y;
    }
  cairo_surface_destroy(out);

  // A box no longer followed is forgotten; followed again, it waits for a draw.
  under.follow({{0, 0, 10, 10}});
  EXPECT_FALSE(under.holds(box));
  under.follow({box});
  EXPECT_FALSE(under.holds(box));
}

}  // namespace
