#pragma once
// H.264 streams for the native video tests, encoded here with OpenH264 through the project's encoder:
// each frame as the video thread receives it (an avcC record on key frames, NAL units behind 4-byte
// lengths).

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "client/video/encode/encoder.h"
#include "client/video/encode/openh264_backend.h"
#include "client/video/reassemble/reassembler.h"

namespace dovrin::testing {

// Fills a BGRX picture of the given size for frame `index`.
using Draw = std::function<void(int index, std::uint8_t* pixels, int stride, int width, int height)>;

// A picture of one colour.
inline Draw solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return [=](int, std::uint8_t* pixels, int stride, int width, int height) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = pixels + y * stride + x * 4;
        p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
      }
  };
}

// A bar that moves with the frame index over a grey ramp (every frame differs from the last).
inline Draw moving_bar() {
  return [](int index, std::uint8_t* pixels, int stride, int width, int height) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = pixels + y * stride + x * 4;
        const bool bar = ((x + index * 8) % width) < width / 8;
        const auto v = static_cast<std::uint8_t>(bar ? 240 : (x * 160 / width + y * 40 / height));
        p[0] = v, p[1] = v, p[2] = bar ? 40 : v, p[3] = 255;
      }
  };
}

// `count` frames of `width` x `height` at 30 fps; key frames at the first frame and at `keys`.
inline std::vector<video::reassemble::Frame> encode_frames(int width, int height, int count, const Draw& draw,
                                                           const std::set<int>& keys = {},
                                                           std::uint32_t bitrate = 2'000'000) {
  std::vector<video::reassemble::Frame> frames;
  auto encoder = video::Encoder::with_ltr(video::encode::openh264_backend(video::encode::Usage::Camera), width, height,
                                          30, bitrate, nullptr, [&frames](video::EncodedFrame f) {
                                            video::reassemble::Frame frame;
                                            frame.data = std::move(f.data);
                                            frame.parameter_sets = std::move(f.parameter_sets);
                                            frame.ts = f.ts;
                                            frame.key = f.key;
                                            frame.frame = static_cast<std::uint16_t>(frames.size());
                                            frames.push_back(std::move(frame));
                                          });
  if (!encoder) return frames;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int i = 0; i < count; ++i) {
    draw(i, pixels.data(), width * 4, width, height);
    if (keys.contains(i)) encoder->request_keyframe();
    if (!encoder->encode(video::Picture::bgrx(pixels.data(), width * 4, width, height), {i * 3000, 90000})) break;
  }
  return frames;
}

}  // namespace dovrin::testing
