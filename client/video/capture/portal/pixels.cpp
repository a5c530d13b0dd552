#include "client/video/capture/portal/pixels.h"

#include <spa/param/video/raw.h>

#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>

namespace dovrin::video::capture::portal {

std::optional<ByteOrder> byte_order_of(std::uint32_t spa_format) {
  switch (spa_format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA: return ByteOrder::Bgrx;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA: return ByteOrder::Rgbx;
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB: return ByteOrder::Xrgb;
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR: return ByteOrder::Xbgr;
    default: return std::nullopt;
  }
}

std::shared_ptr<Frame> to_frame(const std::uint8_t* pixels, int stride, int width, int height, ByteOrder order,
                                Size size, std::vector<std::uint8_t>& scratch) {
  const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
  if (w != width || h != height) {
    // Scaling treats the four bytes alike, so it runs before the conversion, in the source's order.
    scratch.resize(static_cast<std::size_t>(w) * h * 4);
    libyuv::ARGBScale(pixels, stride, width, height, scratch.data(), w * 4, w, h, libyuv::kFilterBox);
    pixels = scratch.data();
    stride = w * 4;
  }
  auto frame = Frame::make(w, h);
  // libyuv names formats by a little-endian word: its "ARGB" is B, G, R, A in memory.
  const auto convert = [&] {
    switch (order) {
      case ByteOrder::Bgrx: return libyuv::ARGBToI420;
      case ByteOrder::Rgbx: return libyuv::ABGRToI420;
      case ByteOrder::Xrgb: return libyuv::BGRAToI420;
      case ByteOrder::Xbgr: return libyuv::RGBAToI420;
    }
    return libyuv::ARGBToI420;
  }();
  convert(pixels, stride, frame->y(), w, frame->u(), w / 2, frame->v(), w / 2, w, h);
  return frame;
}

}  // namespace dovrin::video::capture::portal
