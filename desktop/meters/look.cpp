#include "desktop/meters/look.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dovrin::desktop::meters {
namespace {

constexpr double kPi = std::numbers::pi;

// The rings' box reaches this far past the avatar; the microphone's ring this far past the button.
constexpr double kRingOutset = 5;
constexpr double kMicRingOutset = 2;
// A speaking bar's width, the gap between bars and the row's height.
constexpr double kBarWidth = 3;
constexpr double kBarGap = 2;
constexpr double kBarHeight = 16;
// The microphone's arc: its radius in a 58-unit button.
constexpr double kArcRadius = 25;
constexpr double kPulsePeriod = 2;
constexpr double kHaloFadeSeconds = 0.45;
// The halo's fill: the live colour at a quarter.
constexpr double kHaloAlpha = 0.25;

void source(cairo_t* cr, const std::vector<double>& rgb, double alpha = 1) {
  cairo_set_source_rgba(cr, rgb[0], rgb[1], rgb[2], alpha);
}

// A rounded rectangle with corners of `r` (at most half the shorter side), clockwise or not.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r, bool reverse) {
  const double k = std::max(0.0, std::min({r, w / 2, h / 2}));
  if (!reverse) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - k, y + k, k, -kPi / 2, 0);
    cairo_arc(cr, x + w - k, y + h - k, k, 0, kPi / 2);
    cairo_arc(cr, x + k, y + h - k, k, kPi / 2, kPi);
    cairo_arc(cr, x + k, y + k, k, kPi, 3 * kPi / 2);
  } else {
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, x + k, y + k, k, 3 * kPi / 2, kPi);
    cairo_arc_negative(cr, x + k, y + h - k, k, kPi, kPi / 2);
    cairo_arc_negative(cr, x + w - k, y + h - k, k, kPi / 2, 0);
    cairo_arc_negative(cr, x + w - k, y + k, k, 0, -kPi / 2);
  }
  cairo_close_path(cr);
}

// A border of `width` around a box of `size` with outer radius `radius`, scaled about its centre
// (cx, cy), at `opacity`: the band between the outer edge and the inner edge `width` inside it.
void border_box(cairo_t* cr, const std::vector<double>& rgb, double cx, double cy, double size, double width,
                double radius, ScaleOpacity look) {
  if (look.opacity <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, look.scale, look.scale);
  cairo_new_path(cr);
  const double h = size / 2;
  rounded_rect(cr, -h, -h, size, size, radius, false);
  rounded_rect(cr, -h + width, -h + width, size - 2 * width, size - 2 * width, radius - width, true);
  source(cr, rgb, std::min(1.0, look.opacity));
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  cairo_restore(cr);
}

// One picture of each kind at `p`, whose box's centre is (cx, cy); `mask` is the mask of its hole, if made.
void paint(cairo_t* cr, const Place& p, double cx, double cy, const HoleMask*, const RingPicture& picture) {
  const RingStyles s = ring_styles(picture.v);
  const double box = p.size + 2 * kRingOutset;
  border_box(cr, p.live, cx, cy, box, 2, p.radius + kRingOutset, s.halo);
  border_box(cr, p.live, cx, cy, box, 3, p.radius + kRingOutset, s.ring);
}

void paint(cairo_t* cr, const Place& p, double, double, const HoleMask*, const BarsPicture& picture) {
  source(cr, p.live);
  cairo_new_path(cr);
  for (std::size_t i = 0; i < picture.scales.size(); ++i) {
    const double s = picture.scales[i];
    const double x = p.box.x + static_cast<double>(i) * (kBarWidth + kBarGap);
    const double h = kBarHeight * s;
    const double top = p.box.y + (kBarHeight - h) / 2;
    // A pill squeezed vertically: its corners are ellipses half the width across and s of it high.
    cairo_save(cr);
    cairo_translate(cr, x + kBarWidth / 2, top + h / 2);
    cairo_scale(cr, 1, s);
    rounded_rect(cr, -kBarWidth / 2, -kBarHeight / 2, kBarWidth, kBarHeight, kBarWidth / 2, false);
    cairo_restore(cr);
  }
  cairo_fill(cr);
}

void paint(cairo_t* cr, const Place& p, double cx, double cy, const HoleMask*, const MicPicture& m) {
  border_box(cr, p.live, cx, cy, p.size + 2 * kMicRingOutset, 2, p.size / 2 + kMicRingOutset,
             {m.ring_scale, m.ring_opacity});
  const double k = p.size / 58;
  cairo_new_path(cr);
  cairo_set_line_width(cr, 2.5 * k);
  source(cr, p.track);
  cairo_arc(cr, cx, cy, kArcRadius * k, 0, 2 * kPi);
  cairo_stroke(cr);
  const double v = std::clamp(m.arc, 0.0, 1.0);
  if (v <= 0) return;
  cairo_set_line_width(cr, 3 * k);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  const auto arc = [&] {
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, kArcRadius * k, -kPi / 2, -kPi / 2 + 2 * kPi * v);
  };
  // The arc in the text colour, and the live colour laid over it at `live`, as the colour's fade shows.
  cairo_push_group(cr);
  arc();
  source(cr, p.text);
  cairo_stroke(cr);
  if (m.live > 0) {
    arc();
    cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
    source(cr, p.live, std::min(1.0, m.live));
    cairo_stroke(cr);
  }
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// Takes the hole's shape (its mask `mask`) out of what the current group holds, at its coverages.
void leave_out(cairo_t* cr, const Hole& hole, const HoleMask& mask) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
  cairo_translate(cr, hole.box.x, hole.box.y);
  cairo_scale(cr, hole.box.w / hole.w, hole.box.h / hole.h);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_mask_surface(cr, mask.surface(), 0, 0);
  cairo_restore(cr);
}

// Takes the page's boxes over the picture out of what the current group holds.
void leave_out(cairo_t* cr, const std::vector<Cover>& covers) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_new_path(cr);
  for (const Cover& c : covers) rounded_rect(cr, c.box.x, c.box.y, c.box.w, c.box.h, c.radius, false);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  cairo_restore(cr);
}

// The halo lies behind the channel's icon on the page: drawn over the page, it leaves the icon's shape
// out, so that the icon keeps its own colour (it turns from the live colour to the text colour at once
// when nobody speaks, while the halo fades).
void paint(cairo_t* cr, const Place& p, double, double, const HoleMask* mask, const HaloPicture& h) {
  if (h.opacity <= 0) return;
  if (p.hole) cairo_push_group(cr);
  cairo_new_path(cr);
  rounded_rect(cr, p.box.x, p.box.y, p.box.w, p.box.h, std::min(p.box.w, p.box.h) / 2, false);
  source(cr, p.live, kHaloAlpha * std::min(1.0, h.opacity));
  cairo_fill(cr);
  if (p.hole) {
    if (mask)
      leave_out(cr, *p.hole, *mask);
    else
      leave_out(cr, *p.hole, HoleMask(*p.hole));
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
  }
}

}  // namespace

double level_of_db(double db) { return std::clamp((db + 60) / 60, 0.0, 1.0); }

double Smoother::step(double target, double dt) {
  const double k = target > shown_ ? 30 : 6;
  shown_ += (1 - std::exp(-k * dt)) * (target - shown_);
  if (std::abs(target - shown_) < 0.002) shown_ = target;
  moving_ = shown_ != target;
  return shown_;
}

double cubic_bezier(double x1, double y1, double x2, double y2, double p) {
  if (p <= 0) return 0;
  if (p >= 1) return 1;
  const auto bez = [](double t, double a, double b) {
    return 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < 24; ++i) {
    const double mid = (lo + hi) / 2;
    if (bez(mid, x1, x2) < p)
      lo = mid;
    else
      hi = mid;
  }
  return bez((lo + hi) / 2, y1, y2);
}

RingStyles ring_styles(double v) {
  return {{1 + 0.16 * v, std::min(1.0, 1.6 * v)}, {1 + 0.5 * v, std::min(0.4, 0.6 * v)}};
}

double bar_scale(double v, double phase, int i) {
  return kBarRest + std::min(1.0, 1.5 * v) * (0.55 + 0.45 * std::sin(14 * phase + 1.7 * i)) * 0.82;
}

double pulse_opacity(double phase) {
  const double half = kPulsePeriod / 2;
  const double t = std::fmod(std::fmod(phase, kPulsePeriod) + kPulsePeriod, kPulsePeriod);
  const auto ease = [](double p) { return cubic_bezier(0.4, 0, 0.6, 1, p); };
  return t < half ? 1 - 0.5 * ease(t / half) : 0.5 + 0.5 * ease(t / half - 1);
}

double halo_fade(double t) { return 1 - cubic_bezier(0.22, 1, 0.36, 1, t / kHaloFadeSeconds); }

void draw(cairo_t* cr, const Place& place, const Picture& picture, const HoleMask* hole) {
  if (!(place.clip.w > 0) || !(place.clip.h > 0)) return;
  cairo_save(cr);
  // Where the page puts the picture: a canvas (rings, bars, the microphone) at its box's origin snapped
  // to whole pixels of the view, also where the window's surface has more pixels than the view (a
  // HiDPI screen: that scale is the surface's, outside the matrix); a box's background (the halo) at
  // whole device pixels.
  double kx = 1, ky = 1;
  if (place.kind == Kind::Halo) cairo_surface_get_device_scale(cairo_get_target(cr), &kx, &ky);
  double ox = place.box.x, oy = place.box.y;
  cairo_user_to_device(cr, &ox, &oy);
  double sx = std::round(ox * kx) / kx, sy = std::round(oy * ky) / ky;
  cairo_device_to_user(cr, &sx, &sy);
  const double dx = sx - place.box.x, dy = sy - place.box.y;
  // The parents' edges of the clip stay; where it reaches the box's own edge it moves with the picture.
  const Rect& b = place.box;
  const Rect& c = place.clip;
  const double left = c.x <= b.x ? std::min(c.x, b.x + dx) : c.x;
  const double top = c.y <= b.y ? std::min(c.y, b.y + dy) : c.y;
  const double right = c.x + c.w >= b.x + b.w ? std::max(c.x + c.w, b.x + b.w + dx) : c.x + c.w;
  const double bottom = c.y + c.h >= b.y + b.h ? std::max(c.y + c.h, b.y + b.h + dy) : c.y + c.h;
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_clip(cr);
  const bool covered = !place.covers.empty();
  if (covered) cairo_push_group(cr);
  cairo_translate(cr, dx, dy);
  const double cx = place.box.x + place.box.w / 2, cy = place.box.y + place.box.h / 2;
  // Faded by its parents: the whole picture at their opacity, as the page composites it.
  if (place.fade > 0) cairo_push_group(cr);
  std::visit([&](const auto& p) { paint(cr, place, cx, cy, hole, p); }, picture);
  if (place.fade > 0) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 1 - place.fade);
  }
  if (covered) {
    // The covers lie where the page has them, not where the picture was snapped to.
    cairo_translate(cr, -dx, -dy);
    leave_out(cr, place.covers);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

}  // namespace dovrin::desktop::meters
