#pragma once
// A camera's MJPEG frame made from an I420 picture (quality 85, as webcams send), for the camera tests
// and benchmarks.

#include <cstdint>
#include <vector>

#include "client/video/picture/picture.h"

namespace dovrin::testing {

std::vector<std::uint8_t> jpeg_of(const video::Picture& i420);

}  // namespace dovrin::testing
