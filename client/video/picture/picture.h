#pragma once
// One uncompressed picture handed to an encoder, borrowed for the duration of the call.
//
//   Picture p = Picture::bgrx(pixels, width * 4, width, height);   // an X11 or portal capture
//   encoder.encode(p, {frame_index, fps});
//
// The planes belong to the caller; the encoder converts to I420 when the picture is in another layout.

#include <cstdint>

namespace dovrin::video {

struct Picture {
  enum class Layout : std::uint8_t {
    I420,  // planes 0, 1, 2: Y, U, V (chroma halved both ways)
    NV12,  // planes 0, 1: Y, interleaved UV
    BGRX,  // plane 0: 4 bytes a pixel, blue first, the fourth byte ignored
  };
  Layout layout = Layout::I420;
  int width = 0;
  int height = 0;
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int strides[3] = {0, 0, 0};

  static Picture i420(const std::uint8_t* y, int y_stride, const std::uint8_t* u, int u_stride, const std::uint8_t* v,
                      int v_stride, int width, int height) {
    return {Layout::I420, width, height, {y, u, v}, {y_stride, u_stride, v_stride}};
  }
  static Picture bgrx(const std::uint8_t* pixels, int stride, int width, int height) {
    return {Layout::BGRX, width, height, {pixels, nullptr, nullptr}, {stride, 0, 0}};
  }
};

// A presentation time: `value` / `timescale` seconds.
struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
};

}  // namespace dovrin::video
