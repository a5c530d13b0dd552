#pragma once
// One captured screen picture in I420 at the capture size, shared (never changed once made) between
// the capture, the encoder and the share's repeat of the last frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/video/picture/picture.h"

namespace dovrin::video::capture {

struct Frame {
  int width = 0;  // even
  int height = 0;
  std::vector<std::uint8_t> i420;  // Y plane, then U, then V, each without padding

  static std::shared_ptr<Frame> make(int width, int height) {
    auto frame = std::make_shared<Frame>();
    frame->width = width;
    frame->height = height;
    frame->i420.resize(static_cast<std::size_t>(width) * height * 3 / 2);
    return frame;
  }
  std::uint8_t* y() { return i420.data(); }
  std::uint8_t* u() { return y() + static_cast<std::size_t>(width) * height; }
  std::uint8_t* v() { return u() + static_cast<std::size_t>(width / 2) * (height / 2); }
  Picture picture() const {
    const std::uint8_t* y = i420.data();
    const std::uint8_t* u = y + static_cast<std::size_t>(width) * height;
    const std::uint8_t* v = u + static_cast<std::size_t>(width / 2) * (height / 2);
    return Picture::i420(y, width, u, width / 2, v, width / 2, width, height);
  }
};

// Called on the capture's own thread for each new picture, with its presentation time.
using FrameFn = std::function<void(std::shared_ptr<const Frame> frame, MediaTime pts)>;

}  // namespace dovrin::video::capture
