// One window's meters: which boxes each pass draws again, when the passes stop, and how each kind
// follows the levels.

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>
#include <vector>

#include "desktop/meters/window_meters.h"

namespace {

using namespace dovrin::desktop::meters;

constexpr double kDt = 0.033;

Place ring(std::uint32_t id, std::optional<std::uint32_t> user, double x) {
  return Place{.id = id,
               .kind = Kind::Ring,
               .user = user,
               .box = {x, 0, 50, 50},
               .clip = {x, 0, 50, 50},
               .live = {0, 1, 0},
               .size = 30,
               .radius = 8};
}
Place bars(std::uint32_t id, std::uint32_t user, double x) {
  return Place{.id = id,
               .kind = Kind::Bars,
               .user = user,
               .box = {x, 60, 13, 16},
               .clip = {x, 60, 13, 16},
               .live = {0, 1, 0},
               .bars = 3};
}
Place mic(std::uint32_t id) {
  return Place{.id = id,
               .kind = Kind::Mic,
               .box = {0, 100, 80, 80},
               .clip = {0, 100, 80, 80},
               .live = {0, 1, 0},
               .track = {0.2, 0.2, 0.2},
               .text = {1, 1, 1},
               .size = 58};
}
Place halo(std::uint32_t id, bool pulsing) {
  return Place{.id = id,
               .kind = Kind::Halo,
               .box = {16, 231, 23, 24},
               .clip = {16, 231, 23, 24},
               .live = {0, 1, 0},
               .pulsing = pulsing};
}

// Runs passes until nothing moves (at most `most`); how many ran.
int settle(WindowMeters& meters, int most = 400) {
  for (int i = 1; i <= most; ++i)
    if (!meters.pass(kDt).moving) return i;
  return most + 1;
}

TEST(WindowMeters, OnlyTheMetersThatMoveAreDrawnAgainAndPassesStopAtRest) {
  WindowMeters meters;
  meters.set_places({ring(1, 7, 0), ring(2, 8, 200), bars(3, 7, 0)});
  // New meters are drawn once, at rest; with nobody heard nothing moves.
  Pass first = meters.pass(kDt);
  EXPECT_EQ(first.redraw.size(), 3u);
  EXPECT_FALSE(first.moving);
  EXPECT_TRUE(meters.pass(kDt).redraw.empty());

  meters.set_levels({.speakers = {{7, -20}}});
  Pass talking = meters.pass(kDt);
  EXPECT_TRUE(talking.moving);
  // User 7's ring and bars; user 8's ring stays as it was.
  ASSERT_EQ(talking.redraw.size(), 2u);
  EXPECT_EQ(talking.redraw[0].x, 0);
  EXPECT_EQ(talking.redraw[1].y, 60);

  // The bars keep moving while the level holds; once it is gone everything comes to rest and stops.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(meters.pass(kDt).moving);
  meters.set_levels({});
  const int passes = settle(meters);
  EXPECT_LT(passes, 400);
  EXPECT_TRUE(meters.pass(kDt).redraw.empty());
}

TEST(WindowMeters, LevelsReachEachKindAsThePageReadsThem) {
  WindowMeters meters;
  Place quiet = ring(2, 7, 100);
  quiet.quiet = true;
  Place muted = mic(4);
  muted.box.x = muted.clip.x = 300;
  muted.quiet = true;
  meters.set_places({ring(1, std::nullopt, 0), quiet, mic(3), muted, bars(5, 9, 200)});
  const auto ring_v = [&](std::uint32_t id) { return std::get<RingPicture>(*meters.picture(id)).v; };
  const auto mic_of = [&](std::uint32_t id) { return std::get<MicPicture>(*meters.picture(id)); };

  // Not transmitting, our own level counts at 0.35 on the rings (-30 dB is 0.5) but whole on the
  // microphone's arc, whose ring stays off; a silenced person's ring stays at rest; a person not heard
  // at all is at 0.
  meters.set_levels({.me_db = -30, .transmitting = false, .speakers = {{7, 0}}});
  settle(meters);
  EXPECT_DOUBLE_EQ(ring_v(1), 0.175);
  EXPECT_EQ(ring_v(2), 0);
  EXPECT_DOUBLE_EQ(mic_of(3).arc, 0.5);
  EXPECT_EQ(mic_of(3).ring_opacity, 0);
  EXPECT_EQ(mic_of(3).live, 0);
  EXPECT_EQ(std::get<BarsPicture>(*meters.picture(5)).scales, std::vector<double>(3, kBarRest));

  meters.set_levels({.me_db = -30, .transmitting = true, .speakers = {{7, 0}}});
  settle(meters);
  EXPECT_DOUBLE_EQ(ring_v(1), 0.5);
  EXPECT_DOUBLE_EQ(mic_of(3).ring_scale, 1.125);
  EXPECT_DOUBLE_EQ(mic_of(3).ring_opacity, 0.625);
  EXPECT_EQ(mic_of(3).live, 1);  // the arc's colour has turned live (0.2 s)
  // Muted: no arc and no ring, but the colour follows transmitting all the same.
  EXPECT_EQ(mic_of(4).arc, 0);
  EXPECT_EQ(mic_of(4).ring_opacity, 0);
}

TEST(WindowMeters, TheHaloPulsesWhileSomeoneSpeaksThenFadesOutAndStops) {
  WindowMeters meters;
  meters.set_places({halo(1, true)});
  int changed = 0;
  for (int i = 0; i < 30; ++i) {
    Pass p = meters.pass(kDt);
    EXPECT_TRUE(p.moving);
    changed += static_cast<int>(p.redraw.size());
  }
  EXPECT_GE(changed, 29);  // a new opacity nearly every pass
  meters.set_places({halo(1, false)});
  // The fade takes the page's 0.45 s: about 14 passes, then nothing more.
  const int passes = settle(meters);
  EXPECT_GE(passes, 12);
  EXPECT_LE(passes, 16);
  EXPECT_TRUE(meters.pass(kDt).redraw.empty());
}

TEST(WindowMeters, ANewSetDrawsTheBoxesOfMetersThatWentCameOrMoved) {
  WindowMeters meters;
  meters.set_places({ring(1, 7, 0), ring(2, 8, 100)});
  meters.pass(kDt);
  meters.set_levels({.speakers = {{7, -10}}});
  for (int i = 0; i < 5; ++i) meters.pass(kDt);

  // Meter 1 moves to x 300, meter 2 goes, meter 3 comes; 1 keeps its motion (still moving, no jump to rest).
  meters.set_places({ring(1, 7, 300), bars(3, 8, 400)});
  Pass p = meters.pass(kDt);
  std::vector<double> xs;
  for (const Rect& r : p.redraw) xs.push_back(r.x);
  EXPECT_EQ(std::count(xs.begin(), xs.end(), 0.0), 1);    // 1's old box
  EXPECT_GE(std::count(xs.begin(), xs.end(), 300.0), 1);  // 1's new box
  EXPECT_EQ(std::count(xs.begin(), xs.end(), 100.0), 1);  // 2, gone
  EXPECT_EQ(std::count(xs.begin(), xs.end(), 400.0), 1);  // 3, new
  EXPECT_TRUE(p.moving);

  meters.set_places({});
  EXPECT_TRUE(meters.empty());
  Pass gone = meters.pass(kDt);
  EXPECT_EQ(gone.redraw.size(), 2u);
  EXPECT_FALSE(gone.moving);
}

}  // namespace
