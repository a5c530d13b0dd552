#pragma once
// What a window draws under its page (main thread only): the background and the tiles, each a picture
// cut to its clip rectangle and to its rounded box, filled by cover or contain, maybe mirrored, in `z`
// order. Positions are the page's CSS pixels; drawing multiplies them by the host's scale.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "desktop/native_video/host_area.h"
#include "desktop/native_video/records/layout.h"
#include "desktop/native_video/pending.h"
#include "desktop/native_video/surface.h"

namespace dovrin::desktop::native_video {

struct Tile {
  Place place;
  std::shared_ptr<Pending> pending;  // shared with the tile's decoder
  Surface picture;                   // the newest picture shown, none before the first
  bool shown = false;                // the first picture was shown
  std::uint64_t order = 0;           // creation order: among equal `z` a later tile lies in front
};

// A box in device pixels, NaN and negative sizes as 0.
struct PixelBox {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};
PixelBox to_pixels(const Rect& rect, double scale);

class WindowLayers {
 public:
  // Takes the window's host area and draws through it from now on.
  explicit WindowLayers(std::unique_ptr<HostArea> host);
  ~WindowLayers();
  WindowLayers(const WindowLayers&) = delete;
  WindowLayers& operator=(const WindowLayers&) = delete;

  HostArea& host() { return *host_; }
  std::map<std::uint32_t, Tile>& tiles() { return tiles_; }
  // The colour under the tiles: black at first, later the page's.
  void set_background(const std::array<double, 3>& rgb);
  // Adds a tile for `place.user` (none may exist), to be positioned with `position`.
  Tile& add(std::uint32_t user, std::shared_ptr<Pending> pending);
  // Changes a tile's geometry and look and sets its decoder's target size; both the old and the new
  // area are drawn again.
  void position(Tile& tile, const Place& place);
  // Removes a tile, drawing its area again; false when there is none.
  bool remove(std::uint32_t user);
  // Removes every tile.
  void clear();
  // Draws the area of a tile again.
  void redraw(const Tile& tile);
  // Draws the background and the tiles on `cr`, whose unit is one device pixel.
  void paint(cairo_t* cr) const;

 private:
  std::unique_ptr<HostArea> host_;
  std::array<double, 3> background_{0, 0, 0};
  std::map<std::uint32_t, Tile> tiles_;
  std::uint64_t next_order_ = 0;
};

}  // namespace dovrin::desktop::native_video
