#pragma once
// The pointer drawn into a captured picture: blended into BGRX pixels, or into the I420 picture made
// from pixels the capture may only read (the server's shared memory), where only the rows and columns
// under the pointer are blended and converted a second time.

#include <cstdint>
#include <vector>

#include "client/video/capture/frame.h"

namespace dovrin::video::capture::x11 {

// The pointer's premultiplied ARGB image (`width` × `height`, rows without padding) with its top left at
// (`left`, `top`) of the picture; any part of it may lie outside.
struct PointerImage {
  const std::uint32_t* argb = nullptr;
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
};

// Blends `pointer` into `width` × `height` BGRX `pixels` (rows of `width` * 4 bytes); what lies outside
// them is left out.
void draw_pointer(const PointerImage& pointer, std::uint8_t* pixels, int width, int height);

// Converts `frame`'s size of BGRX `pixels` (rows `stride` bytes apart, only read) to I420 in `frame`, then,
// with a `pointer`, converts again the even-aligned rectangle under it from a copy with the pointer
// blended in. `frame` comes out byte for byte as the conversion of a copy of `pixels` with the pointer
// drawn over it; `scratch` holds that rectangle's copy and is kept from picture to picture.
void to_i420_with_pointer(const std::uint8_t* pixels, int stride, const PointerImage* pointer, Frame& frame,
                          std::vector<std::uint8_t>& scratch);

}  // namespace dovrin::video::capture::x11
