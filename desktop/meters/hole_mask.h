#pragma once
// A hole's coverages as a cairo mask (A8), made once for a meter's place and used by every picture of
// it: the halo is drawn at every pass while someone speaks, and copying the coverages into a new
// surface for each picture cost more than drawing the halo.
//
//   HoleMask mask(*place.hole);
//   draw(cr, place, picture, &mask);   // the same pixels as draw(cr, place, picture)
//
// Owns its surface; neither copied nor moved (hold it by pointer). Main thread only, like the drawing.

#include <cstdint>
#include <vector>

#include "desktop/meters/records/place.h"

typedef struct _cairo_surface cairo_surface_t;

namespace dovrin::desktop::meters {

class HoleMask {
 public:
  // The mask of `hole`'s w x h coverages (at most 256 a side, as read_meters holds them).
  explicit HoleMask(const Hole& hole);
  ~HoleMask();
  HoleMask(const HoleMask&) = delete;
  HoleMask& operator=(const HoleMask&) = delete;

  cairo_surface_t* surface() const { return surface_; }
  // Whether this is the mask of `hole`'s coverages (wherever the hole lies).
  bool same_shape(const Hole& hole) const;

 private:
  std::uint32_t w_ = 0;
  std::uint32_t h_ = 0;
  std::vector<std::uint8_t> alpha_;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace dovrin::desktop::meters
