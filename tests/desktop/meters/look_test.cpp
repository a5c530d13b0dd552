// How the shell's meters move and look: the page's formulas at the values the page's tests hold them to,
// and what the pictures put on a cairo image surface.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/meters/look.h"
#include "proto/json.h"

namespace {

using namespace dovrin::desktop::meters;

using Json = dovrin::proto::json::Value;

// The meters' numbers the page's own tests hold its formulas to (people/Avatar.tsx ringStyles,
// SpeakingBars.tsx barScale, SpeakingPulse.tsx pulseOpacity and its fade, kit/bezier.ts,
// store/levels.ts makeSmoother and dbToLevel): one file both read, so that neither side drifts alone.
class PageFormulas : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(DOVRIN_METER_FORMULAS);
    ASSERT_TRUE(in) << DOVRIN_METER_FORMULAS;
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    auto parsed = dovrin::proto::json::parse(text);
    ASSERT_TRUE(parsed) << parsed.error().text();
    cases_ = std::move(*parsed);
  }
  // The group `name`'s member `member`; a failure where it is missing.
  static const Json& member(std::string_view name, std::string_view key) {
    static const Json none;
    const Json* g = cases_.find(name);
    const Json* m = g ? g->find(key) : nullptr;
    if (!m) ADD_FAILURE() << "no " << name << "." << key;
    return m ? *m : none;
  }
  // The group's cases (or other list), never empty without a failure.
  static const std::vector<Json>& list(std::string_view name, std::string_view key = "cases") {
    const Json& l = member(name, key);
    if (!l.is_array() || l.as_array().empty()) ADD_FAILURE() << name << "." << key << " holds no cases";
    return l.as_array();
  }
  static double tolerance(std::string_view name) { return member(name, "tolerance").as_double(); }
  static std::string shown(const Json& c) { return dovrin::proto::json::to_string(c); }
  // The number at `a` (or `a`.`b`) of a case.
  static double number(const Json& v, std::string_view a, std::string_view b = {}) {
    const Json* m = v.find(a);
    if (m && !b.empty()) m = m->find(b);
    if (!m || !m->is_number()) ADD_FAILURE() << "no number " << a << " " << b;
    return m && m->is_number() ? m->as_double() : 0;
  }

 private:
  static inline Json cases_;
};

TEST_F(PageFormulas, RingsBarsAndPulse) {
  for (const Json& r : list("ring")) {
    const double v = number(r, "v");
    const RingStyles s = ring_styles(v);
    EXPECT_NEAR(s.ring.scale, number(r, "ring", "scale"), tolerance("ring")) << shown(r);
    EXPECT_NEAR(s.ring.opacity, number(r, "ring", "opacity"), tolerance("ring")) << shown(r);
    EXPECT_NEAR(s.halo.scale, number(r, "halo", "scale"), tolerance("ring")) << shown(r);
    EXPECT_NEAR(s.halo.opacity, number(r, "halo", "opacity"), tolerance("ring")) << shown(r);
  }
  for (const Json& b : list("bars")) {
    const double v = number(b, "v"), phase = number(b, "phase");
    const int i = static_cast<int>(number(b, "i"));
    EXPECT_NEAR(bar_scale(v, phase, i), number(b, "scale"), tolerance("bars")) << shown(b);
  }
  for (const Json& p : list("pulse"))
    EXPECT_NEAR(pulse_opacity(number(p, "phase")), number(p, "opacity"), tolerance("pulse")) << shown(p);
}

// CSS's `ease` (the microphone arc's colour) and the page's `--ease` (the halo's fade-out).
TEST_F(PageFormulas, CurvesAndTheHalosFade) {
  for (const Json& c : list("curves")) {
    const Json* curve = c.find("curve");
    ASSERT_TRUE(curve && curve->is_array() && curve->as_array().size() == 4);
    const auto& k = curve->as_array();
    EXPECT_NEAR(cubic_bezier(k[0].as_double(), k[1].as_double(), k[2].as_double(), k[3].as_double(), number(c, "p")),
                number(c, "eased"), tolerance("curves"))
        << shown(c);
  }
  for (const Json& f : list("haloFade"))
    EXPECT_NEAR(halo_fade(number(f, "t")), number(f, "left"), tolerance("haloFade")) << shown(f);
}

TEST_F(PageFormulas, TheSmootherAndTheLevelScale) {
  Smoother s;
  for (const Json& step : list("smoother", "steps"))
    EXPECT_NEAR(s.step(number(step, "target"), number(step, "dt")), number(step, "shown"), tolerance("smoother"))
        << shown(step);
  EXPECT_EQ(s.moving(), member("smoother", "movingAfter").as_bool());
  for (int i = 0; i < 200; ++i) s.step(0, 0.033);
  EXPECT_EQ(s.shown(), 0);  // snaps to its target once within 0.002
  EXPECT_FALSE(s.moving());

  for (const Json& l : list("dbToLevel"))
    EXPECT_NEAR(level_of_db(number(l, "db")), number(l, "level"), tolerance("dbToLevel")) << shown(l);
}

// A transparent ARGB surface of w x h with the meter drawn on it at one device pixel per CSS pixel.
class Canvas {
 public:
  // `scale`: device pixels per CSS pixel, as a HiDPI window's surface has them.
  Canvas(int w, int h, double scale = 1) : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {
    cairo_surface_set_device_scale(surface_, scale, scale);
  }
  ~Canvas() { cairo_surface_destroy(surface_); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void draw(const Place& place, const Picture& picture) {
    cairo_t* cr = cairo_create(surface_);
    dovrin::desktop::meters::draw(cr, place, picture);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  // The pixel at (x, y), premultiplied ARGB.
  std::uint32_t at(int x, int y) const {
    const auto* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
  }
  std::uint8_t alpha(int x, int y) const { return at(x, y) >> 24; }
  std::uint8_t green(int x, int y) const { return (at(x, y) >> 8) & 0xff; }
  std::uint8_t red(int x, int y) const { return (at(x, y) >> 16) & 0xff; }
  // Whether no pixel was drawn.
  bool blank() const {
    for (int y = 0; y < cairo_image_surface_get_height(surface_); ++y)
      for (int x = 0; x < cairo_image_surface_get_width(surface_); ++x)
        if (at(x, y) != 0) return false;
    return true;
  }

 private:
  cairo_surface_t* surface_;
};

Place ring_place() {
  // An avatar of 100 px with corners of 28 at (50, 50): its rings' box of 110 about (100, 100).
  return Place{.id = 1,
               .kind = Kind::Ring,
               .user = 7,
               .box = {32, 32, 136, 136},
               .clip = {32, 32, 136, 136},
               .live = {0, 1, 0},
               .size = 100,
               .radius = 28};
}

TEST(MeterLook, RingsDrawTheirBandsAtALevelAndNothingAtRest) {
  Canvas rest(200, 200);
  rest.draw(ring_place(), RingPicture{0});
  EXPECT_TRUE(rest.blank());

  Canvas loud(200, 200);
  loud.draw(ring_place(), RingPicture{1});
  // On the middle row the ring's 3 px band (55 to 52 px from the centre) scaled by 1.16 lies at x 36.2 to
  // 39.7, fully live; the halo's 2 px band scaled by 1.5 at x 17.5 to 20.5, at 0.4.
  EXPECT_EQ(loud.alpha(38, 100), 255);
  EXPECT_EQ(loud.green(38, 100), 255);
  EXPECT_EQ(loud.red(38, 100), 0);
  EXPECT_EQ(loud.alpha(100, 100), 0);  // the avatar's own area stays clear
  EXPECT_EQ(loud.alpha(45, 100), 0);   // between the ring and the avatar
  // The halo lies outside the place's box here, so the clip (the box) cuts it off.
  EXPECT_EQ(loud.alpha(19, 100), 0);

  Place wide = ring_place();
  wide.box = {0, 0, 200, 200};
  wide.clip = {0, 0, 200, 200};
  Canvas halo(200, 200);
  halo.draw(wide, RingPicture{1});
  EXPECT_NEAR(halo.alpha(19, 100), 0.4 * 255, 2);

  Place faded = ring_place();
  faded.fade = 0.5;  // a parent at half opacity
  Canvas dim(200, 200);
  dim.draw(faded, RingPicture{1});
  EXPECT_NEAR(dim.alpha(38, 100), 128, 1);

  Place cut = ring_place();
  cut.clip = {100, 32, 68, 136};  // the right half only
  Canvas half(200, 200);
  half.draw(cut, RingPicture{1});
  EXPECT_EQ(half.alpha(38, 100), 0);
  EXPECT_EQ(half.alpha(161, 100), 255);
}

TEST(MeterLook, BarsShowAtRestAndGrowAboutTheirMiddle) {
  const Place bars{
      .id = 2, .kind = Kind::Bars, .box = {10, 10, 13, 16}, .clip = {10, 10, 13, 16}, .live = {0, 1, 0}, .bars = 3};
  Canvas rest(40, 40);
  rest.draw(bars, BarsPicture{{kBarRest, kBarRest, kBarRest}});
  // At rest each bar is 16 * 0.18 = 2.9 px high about the row's middle (y 18): drawn, but not at y 13.
  EXPECT_GT(rest.alpha(11, 18), 0);
  EXPECT_EQ(rest.alpha(11, 13), 0);
  EXPECT_EQ(rest.alpha(13, 18), 0);  // the gap between the first two bars
  Canvas tall(40, 40);
  tall.draw(bars, BarsPicture{{1, kBarRest, 0.5}});
  EXPECT_EQ(tall.alpha(11, 13), 255);  // the first bar at full height
  EXPECT_EQ(tall.alpha(16, 13), 0);    // the second still at rest
  EXPECT_EQ(tall.alpha(21, 16), 255);  // the third at half: y 14..22
  EXPECT_EQ(tall.alpha(21, 12), 0);
}

TEST(MeterLook, APictureLiesAtItsBoxSnappedToWholePixelsAsThePagesCanvasDoes) {
  Place whole{
      .id = 2, .kind = Kind::Bars, .box = {10, 10, 13, 16}, .clip = {0, 0, 40, 40}, .live = {0, 1, 0}, .bars = 3};
  Place off = whole;
  off.box.x = 10.4;
  off.box.y = 9.6;
  Canvas a(40, 40), b(40, 40);
  a.draw(whole, BarsPicture{{kBarRest, 0.5, 1}});
  b.draw(off, BarsPicture{{kBarRest, 0.5, 1}});
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  // At two device pixels a CSS pixel the page's canvas still lies at a whole CSS pixel, not at a
  // whole device pixel: a box at 10.5 draws where one at 11 does.
  Place half = whole, next = whole;
  half.box.x = 10.5;
  next.box.x = 11;
  Canvas c(80, 80, 2), d(80, 80, 2);
  c.draw(half, BarsPicture{{kBarRest, 0.5, 1}});
  d.draw(next, BarsPicture{{kBarRest, 0.5, 1}});
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(c.at(x, y), d.at(x, y)) << x << "," << y;
  EXPECT_EQ(d.alpha(41, 40), 0);  // the third bar, at its full height, starts at device pixel 42
  EXPECT_EQ(d.alpha(43, 40), 255);
}

TEST(MeterLook, TheMicrophoneShowsItsTrackAtRestAndItsArcAndRingAtALevel) {
  const Place mic{.id = 3,
                  .kind = Kind::Mic,
                  .box = {0, 0, 80, 80},
                  .clip = {0, 0, 80, 80},
                  .live = {0, 1, 0},
                  .track = {1, 0, 0},
                  .text = {0, 0, 1},
                  .size = 58};
  Canvas rest(80, 80);
  rest.draw(mic, MicPicture{});
  // The track: a circle of radius 25 about (40, 40), 2.5 px wide, in its own colour.
  EXPECT_GT(rest.alpha(65, 40), 200);
  EXPECT_GT(rest.red(65, 40), 200);
  EXPECT_EQ(rest.alpha(40, 40), 0);
  EXPECT_EQ(rest.alpha(76, 40), 0);  // no ring at rest

  Canvas live(80, 80);
  live.draw(mic, MicPicture{.ring_scale = 1.25, .ring_opacity = 1, .arc = 0.5, .live = 1});
  // The arc from the top clockwise to the bottom: on the right side, live; the left side keeps the track.
  EXPECT_GT(live.green(65, 40), 200);
  EXPECT_LT(live.red(65, 40), 30);
  EXPECT_GT(live.red(15, 40), 200);
  // The ring: the 2 px band of a 62 px box about the centre scaled by 1.25, at x 76.25 to 78.75.
  EXPECT_EQ(live.alpha(77, 40), 255);
}

TEST(MeterLook, TheHaloIsAQuarterOfTheLiveColourAtItsOpacity) {
  const Place halo{.id = 4, .kind = Kind::Halo, .box = {10, 10, 24, 24}, .clip = {10, 10, 24, 24}, .live = {0, 1, 0}};
  Canvas rest(40, 40);
  rest.draw(halo, HaloPicture{0});
  EXPECT_TRUE(rest.blank());
  Canvas full(40, 40);
  full.draw(halo, HaloPicture{1});
  EXPECT_NEAR(full.alpha(22, 22), 0.25 * 255, 1);
  EXPECT_EQ(full.alpha(11, 11), 0);  // a circle: the box's corner stays clear
  Canvas half(40, 40);
  half.draw(halo, HaloPicture{0.5});
  EXPECT_NEAR(half.alpha(22, 22), 0.125 * 255, 1);
  // A box between device pixels is drawn at the nearest whole one, its clip (parents that cut nothing)
  // moving with it: no edge of the disc is cut off.
  Place off = halo, snapped = halo;
  off.box.y = off.clip.y = 10.5;
  snapped.box.y = snapped.clip.y = 11;
  Canvas a(40, 40), b(40, 40);
  a.draw(off, HaloPicture{1});
  b.draw(snapped, HaloPicture{1});
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
}

TEST(MeterLook, TheHaloLeavesThePagesShapeOverItOutAtItsCoverage) {
  // A 4 x 4 shape at (18, 18): two columns wholly covered, one half, one not at all.
  Hole hole{.box = {18, 18, 4, 4}, .w = 4, .h = 4};
  hole.alpha = {255, 255, 128, 0,  //
                255, 255, 128, 0,  //
                255, 255, 128, 0,  //
                255, 255, 128, 0};
  const Place halo{
      .id = 4, .kind = Kind::Halo, .box = {10, 10, 24, 24}, .clip = {10, 10, 24, 24}, .live = {0, 1, 0}, .hole = hole};
  Canvas full(40, 40);
  full.draw(halo, HaloPicture{1});
  EXPECT_EQ(full.alpha(18, 20), 0);
  EXPECT_EQ(full.alpha(19, 20), 0);
  EXPECT_NEAR(full.alpha(20, 20), 0.125 * 255, 1);
  EXPECT_NEAR(full.alpha(21, 20), 0.25 * 255, 1);
  EXPECT_NEAR(full.alpha(22, 26), 0.25 * 255, 1);  // beside the shape, the halo as ever
}

TEST(MeterLook, RingsLeaveThePagesBoxesOverThemOut) {
  // A name tag's box over the lower left of the rings (x 20..70, y 130..150, corners of 4), and a
  // second box overlapping it: where either lies nothing is drawn, elsewhere the rings as ever.
  Place tagged = ring_place();
  tagged.box = {0, 0, 200, 200};
  tagged.clip = {0, 0, 200, 200};
  Canvas plain(200, 200);
  plain.draw(tagged, RingPicture{1});
  tagged.covers = {{{20, 130, 50, 20}, 4}, {{60, 140, 20, 10}, 0}};
  Canvas covered(200, 200);
  covered.draw(tagged, RingPicture{1});
  int left_out = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      // Wholly under a box: its rounded corners' pixels are only partly.
      const bool under = (x >= 21 && x < 69 && y >= 134 && y < 146) || (x >= 24 && x < 66 && y >= 131 && y < 149) ||
                         (x >= 60 && x < 80 && y >= 140 && y < 150);
      const bool edge = (x >= 19 && x <= 80 && y >= 129 && y <= 150);
      if (under) {
        EXPECT_EQ(covered.alpha(x, y), 0) << x << "," << y;
        left_out += plain.alpha(x, y) > 0;
      } else if (!edge) {
        EXPECT_EQ(covered.at(x, y), plain.at(x, y)) << x << "," << y;
      }
    }
  EXPECT_GT(left_out, 30);  // the boxes do lie over the drawn bands
}

}  // namespace
