#pragma once
// The meters of one window as the shell draws them: the page's places, each meter's motion state, and
// the passes that move them from the newest levels. No GTK: the layer (gtk_meters.h) runs the passes on
// a timer and redraws the boxes they name.
//
//   WindowMeters meters;
//   meters.set_places(places);                     // the page's whole set; new meters start at rest
//   meters.set_levels({.me_db = -20, .transmitting = true});
//   auto pass = meters.pass(0.031);                // the boxes to draw again, and whether anything moves
//   meters.paint(cr);                              // every meter's current picture
//
// Main thread only (not locked).

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "desktop/meters/levels_sink.h"
#include "desktop/meters/look.h"
#include "desktop/meters/records/place.h"

namespace dovrin::desktop::meters {

struct Pass {
  std::vector<Rect> redraw;  // the clips of the meters whose picture changed (old and new clip on a move)
  bool moving = false;       // whether another pass is due
};

class WindowMeters {
 public:
  // Replaces the set of meters. A meter that stays (same id and kind) keeps its motion; the boxes of
  // meters that went, came or moved are in the next pass's redraw.
  void set_places(std::vector<Place> places);
  void set_levels(MeterLevels levels) { levels_ = std::move(levels); }
  // Moves every meter `dt` seconds on (clamped to the longest step).
  Pass pass(double dt);
  // Draws every meter's picture on `cr`, whose unit is one CSS pixel.
  void paint(cairo_t* cr) const;
  bool empty() const { return meters_.empty(); }
  // Every meter's clip, in the order of their ids.
  std::vector<Rect> clips() const;
  // What meter `id` shows now; null when there is no such meter.
  const Picture* picture(std::uint32_t id) const;

 private:
  struct Meter {
    Place place;
    Smoother smooth;
    double phase = 0;      // bars: seconds moving; halo: seconds pulsing
    double fade = 0;       // mic: how live the arc's colour is (0..1)
    double fading = -1;    // halo: seconds since pulsing stopped, -1 while pulsing or at rest
    double fade_from = 0;  // halo: the opacity the fade started from
    Picture drawn;
    std::unique_ptr<HoleMask> mask;  // the place's hole as a mask, made when the hole's shape comes
  };
  // The meter's next picture after `dt` seconds and whether it still moves.
  std::pair<Picture, bool> next(Meter& m, double dt) const;
  double level_of(const Place& place) const;

  std::map<std::uint32_t, Meter> meters_;
  MeterLevels levels_;
  std::vector<Rect> pending_;  // boxes to draw again at the next pass
};

// The picture a meter of `kind` shows at rest, before its first pass.
Picture rest_picture(const Place& place);

}  // namespace dovrin::desktop::meters
