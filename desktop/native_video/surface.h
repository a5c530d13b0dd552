#pragma once
// A reference to a cairo image surface (32 bits a pixel, blue first in memory), released with the
// last holder. Surfaces are written on the decoding workers and drawn on the main thread.
//
// A surface the window made (`adopt_main`; on X11 one in shared memory that the server reads straight
// from) belongs to the main thread: cairo calls on it beyond reading its size and pixels run there
// only, and a last reference let go on another thread is released on the main loop.

#include <cstdint>
#include <utility>

typedef struct _cairo_surface cairo_surface_t;

namespace dovrin::desktop::native_video {

class Surface {
 public:
  // A new opaque surface of `width` x `height` pixels; an empty reference when cairo cannot make one.
  static Surface create(int width, int height);
  // Takes over the reference `made` (made on the main thread for a window) as one that belongs to the
  // main thread; an empty reference when it is null or failed.
  static Surface adopt_main(cairo_surface_t* made);

  Surface() = default;
  Surface(const Surface& other);
  Surface& operator=(Surface other) noexcept {
    std::swap(surface_, other.surface_);
    std::swap(main_, other.main_);
    return *this;
  }
  Surface(Surface&& other) noexcept
      : surface_(std::exchange(other.surface_, nullptr)), main_(std::exchange(other.main_, false)) {}
  ~Surface();

  explicit operator bool() const { return surface_ != nullptr; }
  cairo_surface_t* get() const { return surface_; }
  int width() const;
  int height() const;
  int stride() const;
  // The first pixel row, to write on any thread while no one draws from the surface; the main thread
  // then calls `mark_dirty` before drawing it.
  std::uint8_t* data() const;
  // Main thread (any thread for a surface of `create`): its pixels changed since it was last drawn.
  void mark_dirty() const;
  // Main thread: returns once nothing still reads the pixels drawn (the X server's copy of a shared
  // memory picture), so they may be written again.
  void flush() const;
  // Whether it belongs to the main thread (`adopt_main`).
  bool main_bound() const { return main_; }

 private:
  cairo_surface_t* surface_ = nullptr;
  bool main_ = false;
};

}  // namespace dovrin::desktop::native_video
