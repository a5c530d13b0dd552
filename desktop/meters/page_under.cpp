/*
 * Keeps copies of the window's pixels under a set of boxes and paints them back on request.
 * Following a new set of boxes carries over what is already kept for unchanged ones; each draw
 * then copies the part of every box inside its clip and adds it to that box's valid region. Both
 * the test for held pixels and the painting go by that region, so a box becomes usable once draws
 * have covered it, be it in one go or in pieces.
 */
#include "desktop/meters/page_under.h"

#include <cairo.h>

#include <algorithm>

namespace dovrin::desktop::meters {
namespace {

cairo_rectangle_int_t rect_of(const PixelBox& b) { return {b.x, b.y, b.w, b.h}; }

}  // namespace

PageUnder::~PageUnder() {
  for (Kept& k : kept_) release(k);
}

void PageUnder::release(Kept& k) {
  if (k.pixels) cairo_surface_destroy(k.pixels);
  if (k.valid) cairo_region_destroy(k.valid);
  k.pixels = nullptr;
  k.valid = nullptr;
}

void PageUnder::follow(const std::vector<PixelBox>& boxes) {
  std::vector<Kept> next;
  for (const PixelBox& b : boxes) {
    if (b.w <= 0 || b.h <= 0) continue;
    // A box named twice gets one entry; a second would copy the same pixels again at each draw.
    if (std::any_of(next.begin(), next.end(), [&](const Kept& k) { return k.box == b; })) continue;
    auto old = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.box == b && k.valid; });
    // The surface and region pass to the new entry and the old one is emptied, or the release loop
    // below would destroy what the new entry still uses.
    if (old != kept_.end()) {
      next.push_back(*old);
      *old = Kept{};
    } else {
      next.push_back(Kept{.box = b, .pixels = nullptr, .valid = cairo_region_create()});
    }
  }
  for (Kept& k : kept_) release(k);
  kept_ = std::move(next);
}

void PageUnder::keep(cairo_t* cr) {
  if (kept_.empty()) return;
  cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
  if (!clips) return;
  if (clips->status != CAIRO_STATUS_SUCCESS) {
    // A clip that is no set of rectangles (never GTK's): nothing is known to be kept any more.
    cairo_rectangle_list_destroy(clips);
    forget();
    return;
  }
  cairo_surface_t* target = cairo_get_target(cr);
  // Where the layer's origin lies on the target; GTK hands each widget a context moved, not scaled.
  double tx = 0, ty = 0;
  cairo_user_to_device(cr, &tx, &ty);
  double kx = 1, ky = 1;
  cairo_surface_get_device_scale(target, &kx, &ky);
  for (Kept& k : kept_) {
    const cairo_rectangle_int_t box = rect_of(k.box);
    for (int i = 0; i < clips->num_rectangles; ++i) {
      const cairo_rectangle_t& c = clips->rectangles[i];
      cairo_region_t* part = cairo_region_create_rectangle(&box);
      // Clip rectangles come in the context's user units, here widget pixels, the same units as
      // the boxes, so the two intersect directly.
      const cairo_rectangle_int_t clip{static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.width),
                                       static_cast<int>(c.height)};
      cairo_region_intersect_rectangle(part, &clip);
      if (cairo_region_is_empty(part)) {
        cairo_region_destroy(part);
        continue;
      }
      // Sized in device pixels but addressed in widget pixels through the device scale: a box 60
      // wide at scale 2 gets a surface 120 wide.
      if (!k.pixels) {
        k.pixels = cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, static_cast<int>(k.box.w * kx),
                                                      static_cast<int>(k.box.h * ky));
        cairo_surface_set_device_scale(k.pixels, kx, ky);
      }
      cairo_rectangle_int_t got;
      cairo_region_get_extents(part, &got);
      cairo_t* s = cairo_create(k.pixels);
      // Limits the copy to this draw's part. Without it the paint below would also overwrite
      // pixels kept from earlier draws with parts of the target that this draw has not refreshed.
      cairo_rectangle(s, got.x - k.box.x, got.y - k.box.y, got.width, got.height);
      cairo_clip(s);
      cairo_set_operator(s, CAIRO_OPERATOR_SOURCE);
      // Shifts the target so that the box's corner lands at the surface's origin: with the box at
      // x 10 and the layer at 5, target x 15 goes to 0.
      cairo_set_source_surface(s, target, -(k.box.x + tx), -(k.box.y + ty));
      cairo_pattern_set_filter(cairo_get_source(s), CAIRO_FILTER_NEAREST);
      cairo_paint(s);
      const bool ok = cairo_status(s) == CAIRO_STATUS_SUCCESS;
      cairo_destroy(s);
      // A failed copy adds nothing to the region, so its pixels are not taken for kept ones.
      if (ok) cairo_region_union(k.valid, part);
      cairo_region_destroy(part);
    }
  }
  cairo_rectangle_list_destroy(clips);
}

// One entry must hold the whole box: a box half covered so far, or spread over two neighbouring
// entries, does not count.
bool PageUnder::holds(const PixelBox& box) const {
  const cairo_rectangle_int_t r = rect_of(box);
  return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) {
    return k.pixels && k.valid && cairo_region_contains_rectangle(k.valid, &r) == CAIRO_REGION_OVERLAP_IN;
  });
}

void PageUnder::paint(cairo_t* cr, const PixelBox& box) const {
  const cairo_rectangle_int_t r = rect_of(box);
  // The first entry that holds the box whole is enough; with none, nothing is painted, so ask
  // holds first.
  for (const Kept& k : kept_) {
    if (!k.pixels || cairo_region_contains_rectangle(k.valid, &r) != CAIRO_REGION_OVERLAP_IN) continue;
    cairo_save(cr);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, k.pixels, k.box.x, k.box.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
    return;
  }
}

// Surfaces stay allocated for the next keep; only the regions are emptied, which makes holds
// answer false until new draws fill them.
void PageUnder::forget() {
  for (Kept& k : kept_) {
    if (k.valid) cairo_region_destroy(k.valid);
    k.valid = cairo_region_create();
  }
}

}  // namespace dovrin::desktop::meters
