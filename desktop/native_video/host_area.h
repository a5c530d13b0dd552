#pragma once
// The area of a window under its transparent web view where native tiles are drawn, as the layers
// see it on the main thread. The GTK shell's drawing area implements it; tests give their own.

#include <functional>
#include <memory>
#include <string_view>

#include "desktop/native_video/surface.h"

typedef struct _cairo cairo_t;

namespace dovrin::desktop::native_video {

class HostArea {
 public:
  virtual ~HostArea() = default;
  // Device pixels per CSS pixel of the page: the web view's zoom times the window's scale factor.
  virtual double scale() const = 0;
  // The window's scale factor alone (device pixels per logical pixel of the drawing area).
  virtual int scale_factor() const = 0;
  // Asks for the area (x, y, w, h in CSS pixels) to be drawn again soon; more of it may be drawn.
  virtual void redraw(double x, double y, double w, double h) = 0;
  // Sets what draws the area (over the shell's black) in device pixels; null draws nothing more.
  virtual void set_painter(std::function<void(cairo_t*)> painter) = 0;
  // A surface of `width` x `height` device pixels that draws onto the area fastest (on X11 one in
  // shared memory, which the server copies from without the client copying it first); its pixels
  // are unset. Main thread.
  virtual Surface make_picture(int width, int height) = 0;
  // Whether any tile lies on the area now: only then must the page over it stay see-through, which
  // the web view does only while it composites.
  virtual void set_tiles_shown(bool shown) = 0;
};

// Why a window has no host area: the window does not exist (the layout is dropped silently), or it has
// no area under its web view.
enum class NoHost { NoWindow, NoOverlay };

// Finds the host area of a window (main thread).
using HostFinder = std::function<std::unique_ptr<HostArea>(std::string_view label, NoHost& why)>;

}  // namespace dovrin::desktop::native_video
