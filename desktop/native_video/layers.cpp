/*
 * Keeps one window's native tiles and paints them onto its host area in device pixels. add,
 * position, remove and clear change the tiles and ask the host to redraw the CSS boxes concerned;
 * the host later calls paint, which fills the background and draws the tiles from lowest to
 * highest. The host is also told when the first tile comes and the last one goes, so the page is
 * see-through just while tiles exist.
 */
#include "desktop/native_video/layers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <cairo.h>

#include "desktop/native_video/session.h"

namespace dovrin::desktop::native_video {
namespace {

// Far beyond any screen; keeps cairo's fixed-point geometry in range.
constexpr double kFar = 1e6;
// NaN and negative sizes become 0, which makes paint skip the tile; an infinite one becomes kFar.
double size(double v) { return std::isnan(v) || v < 0 ? 0 : std::min(v, kFar); }
double coordinate(double v) { return std::isnan(v) ? 0 : std::clamp(v, -kFar, kFar); }

void rounded_box(cairo_t* cr, const PixelBox& box, double radius) {
  // A radius over half the shorter side would make the corners overlap: a box of 100 x 40 with
  // radius 30 gets 20.
  radius = std::min({radius, box.w / 2, box.h / 2});
  if (radius <= 0) {
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    return;
  }
  constexpr double q = std::numbers::pi / 2;
  // Without a new sub-path, the first arc would be joined by a line to any current point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, box.x + box.w - radius, box.y + radius, radius, -q, 0);
  cairo_arc(cr, box.x + box.w - radius, box.y + box.h - radius, radius, 0, q);
  cairo_arc(cr, box.x + radius, box.y + box.h - radius, radius, q, 2 * q);
  cairo_arc(cr, box.x + radius, box.y + radius, radius, 2 * q, 3 * q);
  cairo_close_path(cr);
}

Target target_of(const Place& place, double scale) {
  const PixelBox box = to_pixels(place.rect, scale);
  // Each side of the requested picture is capped at 16384 device pixels; paint stretches the
  // picture to the real box.
  return Target{static_cast<int>(std::lround(std::min(box.w, 16384.0))),
                static_cast<int>(std::lround(std::min(box.h, 16384.0))), place.fit};
}

}  // namespace

PixelBox to_pixels(const Rect& rect, double scale) {
  return {coordinate(rect.x) * scale, coordinate(rect.y) * scale, size(rect.w) * scale, size(rect.h) * scale};
}

WindowLayers::WindowLayers(std::unique_ptr<HostArea> host) : host_(std::move(host)) {
  // The painter captures `this`, so the object must stay at its address until the destructor
  // clears the painter.
  host_->set_painter([this](cairo_t* cr) { paint(cr); });
  host_->redraw(0, 0, 1e6, 1e6);
}

WindowLayers::~WindowLayers() {
  if (!tiles_.empty()) host_->set_tiles_shown(false);
  host_->set_painter(nullptr);
  host_->redraw(0, 0, 1e6, 1e6);
}

void WindowLayers::set_background(const std::array<double, 3>& rgb) {
  background_ = rgb;
  host_->redraw(0, 0, 1e6, 1e6);
}

Tile& WindowLayers::add(std::uint32_t user, std::shared_ptr<Pending> pending) {
  const bool first = tiles_.empty();
  Tile& tile = tiles_[user];
  if (first) host_->set_tiles_shown(true);
  // A user added again starts afresh, with a new order that puts the tile above others of equal z.
  tile = Tile{};
  tile.place.user = user;
  tile.pending = std::move(pending);
  tile.order = next_order_++;
  return tile;
}

void WindowLayers::position(Tile& tile, const Place& place) {
  // Redraws the old clip before the place is replaced and the new one after it, so the spot the
  // tile left is repainted too.
  redraw(tile);
  tile.place = place;
  tile.pending->set_target(target_of(place, host_->scale()));
  redraw(tile);
}

bool WindowLayers::remove(std::uint32_t user) {
  auto it = tiles_.find(user);
  if (it == tiles_.end()) return false;
  // Must come before the erase, since it reads the tile's clip.
  redraw(it->second);
  tiles_.erase(it);
  if (tiles_.empty()) host_->set_tiles_shown(false);
  return true;
}

void WindowLayers::clear() {
  for (const auto& [user, tile] : tiles_) redraw(tile);
  if (!tiles_.empty()) host_->set_tiles_shown(false);
  tiles_.clear();
}

void WindowLayers::redraw(const Tile& tile) {
  const Rect& c = tile.place.clip;
  host_->redraw(coordinate(c.x), coordinate(c.y), size(c.w), size(c.h));
}

void WindowLayers::paint(cairo_t* cr) const {
  cairo_save(cr);
  cairo_set_source_rgb(cr, background_[0], background_[1], background_[2]);
  cairo_paint(cr);
  std::vector<const Tile*> order;
  for (const auto& [user, tile] : tiles_) order.push_back(&tile);
  std::stable_sort(order.begin(), order.end(), [](const Tile* a, const Tile* b) {
    // NaN counts as 0, because comparing with NaN would break the strict ordering the sort
    // requires. Equal z falls back to the order of adding.
    const double za = std::isnan(a->place.z) ? 0 : a->place.z, zb = std::isnan(b->place.z) ? 0 : b->place.z;
    return za != zb ? za < zb : a->order < b->order;
  });
  const double scale = host_->scale();
  for (const Tile* tile : order) {
    const Place& p = tile->place;
    const PixelBox clip = to_pixels(p.clip, scale), box = to_pixels(p.rect, scale);
    if (clip.w <= 0 || clip.h <= 0 || box.w <= 0 || box.h <= 0) continue;
    cairo_save(cr);
    cairo_rectangle(cr, clip.x, clip.y, clip.w, clip.h);
    cairo_clip(cr);
    // The second clip intersects the first, so the tile shows only where its clip and its rounded
    // box overlap.
    rounded_box(cr, box, size(p.radius) * scale);
    cairo_clip(cr);
    // The picture was made for the box it had then; a box that changed since stretches it until the
    // next picture comes at the new size.
    const int pw = tile->picture ? tile->picture.width() : 0, ph = tile->picture ? tile->picture.height() : 0;
    const Target now{static_cast<int>(std::lround(box.w)), static_cast<int>(std::lround(box.h)), p.fit};
    const auto [dw, dh] = tile->picture ? picture_size(pw, ph, now) : std::pair{0, 0};
    // Black shows only where the picture leaves the box uncovered (before the first, or contained).
    if (dw < std::ceil(box.w) || dh < std::ceil(box.h)) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_paint(cr);
    }
    if (dw > 0 && dh > 0) {
      // With the origin at the box's centre, mirroring flips the picture in place. A picture 640
      // wide shown at 320 is scaled by 0.5, and its offset of -320 is in picture pixels because
      // the scale is already set.
      cairo_translate(cr, box.x + box.w / 2, box.y + box.h / 2);
      if (p.mirror) cairo_scale(cr, -1, 1);
      cairo_scale(cr, static_cast<double>(dw) / pw, static_cast<double>(dh) / ph);
      cairo_set_source_surface(cr, tile->picture.get(), -pw / 2.0, -ph / 2.0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
    }
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

}  // namespace dovrin::desktop::native_video
