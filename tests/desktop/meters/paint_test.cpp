// What a window's meters put on a surface when the shell draws them: a hole's mask made once for its
// place draws what a mask made for each picture drew, a new shape replaces it, and drawing part of the
// layer (GTK's region of the moment) draws there exactly what drawing all of it does.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "desktop/meters/hole_mask.h"
#include "desktop/meters/look.h"
#include "desktop/meters/window_meters.h"

namespace {

using namespace dovrin::desktop::meters;

constexpr double kStep = 0.033;

// A surface of w x h pixels, premultiplied ARGB.
class Surface {
 public:
  Surface(int w, int h) : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
  ~Surface() { cairo_surface_destroy(surface_); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Runs `paint` on a context of this surface, cut to `clip` when given.
  template <typename F>
  void paint(F&& paint, const Rect* clip = nullptr) {
    cairo_t* cr = cairo_create(surface_);
    if (clip) {
      cairo_rectangle(cr, clip->x, clip->y, clip->w, clip->h);
      cairo_clip(cr);
    }
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  std::uint32_t at(int x, int y) const {
    const auto* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }

 private:
  cairo_surface_t* surface_;
};

// A shape of w x h coverages at `box`: a diagonal band of whole coverage with a soft edge, so that a
// row or column put in the wrong place shows.
Hole shape(Rect box, std::uint32_t w, std::uint32_t h, int shift) {
  Hole hole{.box = box, .w = w, .h = h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const int d = static_cast<int>(x) - static_cast<int>(y) - shift;
      hole.alpha.push_back(d >= -1 && d <= 1 ? 255 : (d == 2 || d == -2 ? 96 : 0));
    }
  return hole;
}

Place halo_with(const Hole& hole) {
  return Place{.id = 9,
               .kind = Kind::Halo,
               .box = {4.5, 6, 30, 30},
               .clip = {4.5, 6, 30, 30},
               .live = {0, 1, 0},
               .pulsing = true,
               .hole = hole};
}

// Every pixel of `a` and `b` inside `inside` (all of them without it) is the same.
void expect_same(const Surface& a, const Surface& b, const Rect* inside = nullptr) {
  int differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (inside &&
          !(x >= inside->x && y >= inside->y && x + 1 <= inside->x + inside->w && y + 1 <= inside->y + inside->h))
        continue;
      if (a.at(x, y) != b.at(x, y) && ++differ <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << a.at(x, y) << " against " << b.at(x, y);
    }
  EXPECT_EQ(differ, 0);
}

TEST(MeterPaint, AHoleMaskMadeOnceLeavesTheShapesCoverageOutOfEveryPicture) {
  // Widths whose rows need padding in an A8 surface (its rows 4-byte aligned) and one that needs none,
  // at whole pixels inside the halo's disc, where the halo alone would be even.
  for (const std::uint32_t w : {13u, 16u, 7u}) {
    SCOPED_TRACE(w);
    Place halo = halo_with(shape({14, 16, static_cast<double>(w), 11}, w, 11, 1));
    halo.box = halo.clip = {5, 6, 30, 30};
    const HoleMask mask(*halo.hole);
    for (double opacity : {1.0, 0.73, 0.5}) {
      SCOPED_TRACE(opacity);
      Surface kept(40, 40);
      kept.paint([&](cairo_t* cr) { draw(cr, halo, HaloPicture{opacity}, &mask); });
      const double even = 0.25 * opacity * 255;
      int wrong = 0;
      for (std::uint32_t y = 0; y < 11; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          const double coverage = halo.hole->alpha[y * w + x] / 255.0;
          const int alpha = static_cast<int>(kept.at(14 + static_cast<int>(x), 16 + static_cast<int>(y)) >> 24);
          if (std::abs(alpha - even * (1 - coverage)) > 1.5 && ++wrong <= 5)
            ADD_FAILURE() << "at " << x << "," << y << " alpha " << alpha << ", coverage " << coverage;
        }
      EXPECT_EQ(wrong, 0);
      // Drawn without a mask made beforehand, the same picture.
      Surface fresh(40, 40);
      fresh.paint([&](cairo_t* cr) { draw(cr, halo, HaloPicture{opacity}); });
      expect_same(fresh, kept);
    }
  }
}

TEST(MeterPaint, AWindowsHaloFollowsANewShapeOfItsHole) {
  const Rect box{10, 12, 16, 16};
  WindowMeters meters;
  meters.set_places({halo_with(shape(box, 16, 16, 0))});
  meters.pass(kStep);
  Surface before(40, 40);
  before.paint([&](cairo_t* cr) { meters.paint(cr); });

  // The icon changes (another shape in the same box), then the box alone moves: each time the picture
  // is what a mask made for it draws.
  for (const Place& next : {halo_with(shape(box, 16, 16, 4)), halo_with(shape({11, 12, 16, 16}, 16, 16, 4))}) {
    meters.set_places({next});
    meters.pass(kStep);
    const Picture* shown = meters.picture(9);
    ASSERT_NE(shown, nullptr);
    Surface window(40, 40), alone(40, 40);
    window.paint([&](cairo_t* cr) { meters.paint(cr); });
    alone.paint([&](cairo_t* cr) { draw(cr, next, *shown); });
    expect_same(window, alone);
  }
  Surface after(40, 40);
  after.paint([&](cairo_t* cr) { meters.paint(cr); });
  int changed = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) changed += before.at(x, y) != after.at(x, y);
  EXPECT_GT(changed, 10) << "the new shape shows";
}

TEST(MeterPaint, DrawingPartOfTheLayerDrawsThereWhatDrawingAllOfItDoes) {
  // Meters on fractional boxes (snapped to whole pixels when drawn), one faded and one under a cover.
  std::vector<Place> places{
      Place{.id = 1,
            .kind = Kind::Ring,
            .user = 7,
            .box = {10.4, 10.6, 60, 60},
            .clip = {10.4, 10.6, 60, 60},
            .live = {0, 1, 0},
            .size = 44,
            .radius = 12,
            .fade = 0.25},
      Place{.id = 2,
            .kind = Kind::Bars,
            .user = 7,
            .box = {90.5, 20.5, 13, 16},
            .clip = {90.5, 20.5, 13, 16},
            .live = {0, 1, 0},
            .bars = 3},
      Place{.id = 3,
            .kind = Kind::Mic,
            .box = {120.3, 60.7, 62, 62},
            .clip = {120.3, 60.7, 62, 62},
            .live = {0, 1, 0},
            .track = {0.3, 0.3, 0.3},
            .text = {1, 1, 1},
            .size = 58,
            .covers = {{{150, 100, 30, 12}, 3}}},
      halo_with(shape({12, 14, 12, 12}, 12, 12, 0)),
  };
  places.back().box = places.back().clip = {40.5, 90, 30, 30};
  places.back().hole->box = {48, 98, 12, 12};
  WindowMeters meters;
  meters.set_places(places);
  meters.set_levels({.me_db = -12, .transmitting = true, .speakers = {{7, -15}}});
  for (int i = 0; i < 5; ++i) meters.pass(kStep);

  Surface all(200, 140);
  all.paint([&](cairo_t* cr) { meters.paint(cr); });
  // Regions through the meters' middles, along their edges (a pixel past a clip, where a snapped
  // picture reaches), beside all of them and over the whole layer.
  for (const Rect& part : {Rect{0, 0, 40, 40}, Rect{70, 0, 21, 140}, Rect{103, 20, 18, 60}, Rect{182, 60, 18, 80},
                           Rect{40, 119, 30, 21}, Rect{0, 0, 200, 140}, Rect{60, 40, 20, 10}}) {
    SCOPED_TRACE(testing::Message() << part.x << "," << part.y << " " << part.w << "x" << part.h);
    Surface some(200, 140);
    some.paint([&](cairo_t* cr) { meters.paint(cr); }, &part);
    expect_same(all, some, &part);
  }
}

}  // namespace
