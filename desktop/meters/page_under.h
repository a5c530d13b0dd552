#pragma once
// What lies under the meters' layer in a window (the page and whatever shows through it), kept from the
// draws GTK makes of the layer, so that a pass can draw moving meters straight into the window over
// the kept pixels. A pass that asks GTK instead makes GTK draw a frame of the whole widget tree, and
// the web view draws its page again over the one box that holds every moving meter (with meters in
// the rail and on the stage, most of the window's width).
//
//   PageUnder under;
//   under.follow({{10, 20, 60, 60}});     // the meters' boxes, widget pixels
//   under.keep(cr);                        // in the layer's draw by GTK, before the meters are drawn
//   if (under.holds(box)) under.paint(cr, box);
//
// GTK draws the layer wherever anything under it changes (the layer lies over the whole page), so the
// kept pixels stay what the window shows under the meters. Main thread only.

#include <vector>

#include "desktop/native_video/widget_box.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;

namespace dovrin::desktop::meters {

// A box of widget pixels.
using PixelBox = native_video::WidgetBox;

class PageUnder {
 public:
  PageUnder() = default;
  ~PageUnder();
  PageUnder(const PageUnder&) = delete;
  PageUnder& operator=(const PageUnder&) = delete;

  // The boxes whose pixels are kept from now on; what was kept of a box no longer named is forgotten.
  void follow(const std::vector<PixelBox>& boxes);
  // Keeps what `cr` (a draw of the layer, its unit one widget pixel, cut to what GTK draws) holds under
  // the boxes where it draws. Call before drawing the meters on it.
  void keep(cairo_t* cr);
  // Whether every pixel of `box` is kept.
  bool holds(const PixelBox& box) const;
  // Paints what is kept under `box` on `cr` (its unit one widget pixel), replacing what is there.
  void paint(cairo_t* cr, const PixelBox& box) const;
  // Forgets every kept pixel (the boxes stay followed).
  void forget();

 private:
  struct Kept {
    PixelBox box;
    cairo_surface_t* pixels = nullptr;  // made at the first keep, like the draw's target
    cairo_region_t* valid = nullptr;    // the pixels kept, widget pixels
  };
  static void release(Kept& k);
  std::vector<Kept> kept_;
};

}  // namespace dovrin::desktop::meters
