#pragma once
// A reference to a cairo image surface (32 bits a pixel, blue first in memory), released with the
// last holder. Surfaces are made on the decoding workers and drawn on the main thread.

#include <cstdint>
#include <utility>

typedef struct _cairo_surface cairo_surface_t;

namespace dovrin::desktop::native_video {

class Surface {
 public:
  // A new opaque surface of `width` x `height` pixels; an empty reference when cairo cannot make one.
  static Surface create(int width, int height);

  Surface() = default;
  Surface(const Surface& other);
  Surface& operator=(Surface other) noexcept {
    std::swap(surface_, other.surface_);
    return *this;
  }
  Surface(Surface&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}
  ~Surface();

  explicit operator bool() const { return surface_ != nullptr; }
  cairo_surface_t* get() const { return surface_; }
  int width() const;
  int height() const;
  int stride() const;
  // The first pixel row; write, then call `mark_dirty`.
  std::uint8_t* data() const;
  void mark_dirty() const;
  // Whether another reference than this one exists. A surface whose only reference the caller holds
  // gains no other behind its back, so it may be written again.
  bool shared() const;

 private:
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace dovrin::desktop::native_video
