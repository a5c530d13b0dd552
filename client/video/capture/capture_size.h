#pragma once
// The size a screen is captured and encoded at, from its size in pixels: at most 1080 rows and 3840
// columns, the aspect kept, both sides even and at least 2.
//
//   capture_size(3024, 1964) == Size{1662, 1080}

#include <cstdint>

namespace dovrin::video::capture {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// `width` × `height` are the source's pixels; a side of 0 counts as 1.
Size capture_size(std::uint32_t width, std::uint32_t height);

}  // namespace dovrin::video::capture
