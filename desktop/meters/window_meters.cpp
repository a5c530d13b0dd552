/*
 * Holds the state of motion between the page's places and levels on one side and cairo on the
 * other. set_places swaps the whole set and queues the boxes it touched; pass moves each meter by
 * a time step, stores the pictures that changed and hands out their boxes with the queued ones;
 * paint draws the stored pictures and moves nothing. New levels therefore reach the screen through
 * a pass followed by a redraw of the boxes it named.
 */
#include "desktop/meters/window_meters.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace dovrin::desktop::meters {
namespace {

// The microphone arc's colour turns live, and back, over this long.
constexpr double kArcFadeSeconds = 0.2;

double ease_css(double p) { return cubic_bezier(0.25, 0.1, 0.25, 1, p); }

}  // namespace

Picture rest_picture(const Place& place) {
  switch (place.kind) {
    case Kind::Ring: return RingPicture{};
    case Kind::Bars: return BarsPicture{std::vector<double>(place.bars, kBarRest)};
    case Kind::Mic: return MicPicture{};
    case Kind::Halo: return HaloPicture{};
  }
  return RingPicture{};
}

void WindowMeters::set_places(std::vector<Place> places) {
  std::map<std::uint32_t, Meter> next;
  for (Place& place : places) {
    auto old = meters_.find(place.id);
    Meter m;
    if (old != meters_.end() && old->second.place.kind == place.kind) {
      // Moving the old meter carries over its smoothing, phase, fade and drawn picture. It also
      // empties the old entry, so ids in `places` must be unique.
      m = std::move(old->second);
      if (!(m.place == place)) {
        pending_.push_back(m.place.clip);
        pending_.push_back(place.clip);
        // The drawn scales must match the new number of bars even if paint runs before the next
        // pass; smoothing and phase go on.
        if (place.kind == Kind::Bars && place.bars != m.place.bars) m.drawn = rest_picture(place);
      }
      m.place = std::move(place);
    } else {
      m.place = std::move(place);
      m.drawn = rest_picture(m.place);
      pending_.push_back(m.place.clip);
    }
    if (!m.place.hole)
      m.mask.reset();
    else if (!m.mask || !m.mask->same_shape(*m.place.hole))
      m.mask = std::make_unique<HoleMask>(*m.place.hole);
    const std::uint32_t id = m.place.id;
    next.emplace(id, std::move(m));
  }
  // A meter moved out above still has its kind here, because moving an enum copies it. The clip is
  // read just for meters that went or changed kind, which were not moved from.
  for (const auto& [id, m] : meters_)
    if (!next.contains(id) || next.at(id).place.kind != m.place.kind) pending_.push_back(m.place.clip);
  meters_ = std::move(next);
}

// Untransmitted speech is damped: a level of 0.8 shows as 0.28. A user missing from the speakers
// counts as silent.
double WindowMeters::level_of(const Place& place) const {
  if (!place.user) {
    const double level = level_of_db(levels_.me_db);
    return levels_.transmitting ? level : 0.35 * level;
  }
  for (const auto& [id, db] : levels_.speakers)
    if (id == *place.user) return level_of_db(db);
  return 0;
}

std::pair<Picture, bool> WindowMeters::next(Meter& m, double dt) const {
  const Place& p = m.place;
  switch (p.kind) {
    case Kind::Ring: {
      const double v = m.smooth.step(p.quiet ? 0 : level_of(p), dt);
      return {RingPicture{v}, m.smooth.moving()};
    }
    case Kind::Bars: {
      m.phase += dt;
      const double v = m.smooth.step(p.quiet ? 0 : level_of(p), dt);
      BarsPicture bars;
      for (std::uint32_t i = 0; i < p.bars; ++i) bars.scales.push_back(bar_scale(v, m.phase, static_cast<int>(i)));
      // The bars' scales depend on the phase too, so they need further passes while v is above 0,
      // even at a steady level.
      return {std::move(bars), v > 0 || m.smooth.moving()};
    }
    case Kind::Mic: {
      // Uses the undamped level, unlike level_of, so the arc shows the full microphone level while
      // not transmitting; the ring's opacity is 0 then.
      const double level = m.smooth.step(p.quiet ? 0 : level_of_db(levels_.me_db), dt);
      const bool on = levels_.transmitting;
      // Linear progress, eased when drawn: a step of 0.05 s moves it by 0.25, and the clamp stops
      // it at either end.
      m.fade = std::clamp(m.fade + (on ? dt : -dt) / kArcFadeSeconds, 0.0, 1.0);
      MicPicture mic{.ring_scale = 1 + 0.25 * level,
                     .ring_opacity = on && !p.quiet ? 0.25 + 0.75 * level : 0,
                     .arc = level,
                     .live = ease_css(m.fade)};
      return {mic, m.smooth.moving() || (m.fade > 0 && m.fade < 1)};
    }
    case Kind::Halo: {
      if (p.pulsing) {
        m.fading = -1;
        m.phase += dt;
        // Rounding to thousandths lets pass find two nearly equal pictures the same and skip the
        // redraw.
        return {HaloPicture{std::round(pulse_opacity(m.phase) * 1000) / 1000}, true};
      }
      // The pulse ends in a fade from where it stood, as the page's transition runs.
      if (m.fading < 0) {
        // `drawn` still holds the last pulse's picture, as pass stores it after this call. A
        // negative `fading` here means that no fade has begun; the phase goes back to 0 for the
        // next pulse.
        m.fade_from = std::get_if<HaloPicture>(&m.drawn) ? std::get<HaloPicture>(m.drawn).opacity : 0;
        m.phase = 0;
        if (m.fade_from <= 0) return {HaloPicture{}, false};
        m.fading = 0;
      }
      m.fading += dt;
      const double opacity = m.fade_from * halo_fade(m.fading);
      if (opacity <= 0.0005 || m.fading >= 0.45) {
        m.fading = -1;
        return {HaloPicture{}, false};
      }
      return {HaloPicture{opacity}, true};
    }
  }
  return {m.drawn, false};
}

Pass WindowMeters::pass(double dt) {
  dt = std::clamp(dt, 0.0, kMaxStepSeconds);
  Pass out;
  // Takes the boxes queued by set_places and leaves the queue empty, so each is handed out once.
  out.redraw = std::exchange(pending_, {});
  for (auto& [id, m] : meters_) {
    auto [picture, moving] = next(m, dt);
    if (!(picture == m.drawn)) {
      m.drawn = std::move(picture);
      out.redraw.push_back(m.place.clip);
    }
    out.moving = out.moving || moving;
  }
  return out;
}

std::vector<Rect> WindowMeters::clips() const {
  std::vector<Rect> out;
  out.reserve(meters_.size());
  for (const auto& [id, m] : meters_) out.push_back(m.place.clip);
  return out;
}

// The pointer leads into meters_, so it holds until the next set_places; a pass changes the
// picture behind it.
const Picture* WindowMeters::picture(std::uint32_t id) const {
  auto it = meters_.find(id);
  return it == meters_.end() ? nullptr : &it->second.drawn;
}

void WindowMeters::paint(cairo_t* cr) const {
  // A meter wholly outside what is drawn now is left alone (its picture reaches at most a pixel past its
  // clip where it is snapped to whole pixels).
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  for (const auto& [id, m] : meters_) {
    const Rect& c = m.place.clip;
    if (c.x - 1 >= x2 || c.y - 1 >= y2 || c.x + c.w + 1 <= x1 || c.y + c.h + 1 <= y1) continue;
    draw(cr, m.place, m.drawn, m.mask.get());
  }
}

}  // namespace dovrin::desktop::meters
