#pragma once
// The synthetic camera's pictures: a pattern that moves a little every frame, with the frame number
// drawn large in the top-left corner so that it survives encoding and can be read back after decoding.

#include <cstdint>
#include <optional>
#include <vector>

#include "client/video/picture/picture.h"

namespace dovrin::video::camera {

// An I420 picture that owns its planes (chroma halved both ways, rounded up).
struct I420Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> y, u, v;

  static I420Image blank(int width, int height);
  int chroma_width() const { return (width + 1) / 2; }
  int chroma_height() const { return (height + 1) / 2; }
  Picture picture() const {
    return Picture::i420(y.data(), width, u.data(), chroma_width(), v.data(), chroma_width(), width, height);
  }
};

// Frame `number` of a `width` × `height` synthetic camera (each at least 2).
I420Image draw_synthetic_frame(std::uint64_t number, int width, int height);

// The frame number drawn into `picture` (an I420 picture, possibly after a lossy round trip); none
// when the digits cannot be read.
std::optional<std::uint64_t> read_synthetic_frame_number(const Picture& picture);

}  // namespace dovrin::video::camera
