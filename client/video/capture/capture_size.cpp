/*
 * Fits a screen into 1080 rows, then 3840 columns, in 64-bit integers so that the products cannot
 * overflow.
 */
#include "client/video/capture/capture_size.h"

#include <algorithm>

namespace dovrin::video::capture {

namespace {

std::uint32_t even(std::uint64_t side) { return side < 3 ? 2 : static_cast<std::uint32_t>(side & ~std::uint64_t{1}); }

}  // namespace

Size capture_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w = std::max<std::uint32_t>(width, 1);
  const std::uint64_t h = std::max<std::uint32_t>(height, 1);
  std::uint64_t out_h = std::min<std::uint64_t>(h, 1080);
  // Adding h / 2 rounds to nearest: 3024 × 1964 gives 3266902 / 1964 = 1663, which `even` lowers
  // to 1662.
  std::uint64_t out_w = (w * out_h + h / 2) / h;
  if (out_w > 3840) {
    out_w = 3840;
    out_h = (h * 3840 + w / 2) / w;
  }
  return {even(out_w), even(out_h)};
}

}  // namespace dovrin::video::capture
