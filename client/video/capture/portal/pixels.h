#pragma once
// Screen-cast pictures as they come from PipeWire (32-bit pixels in one of four byte orders, rows
// possibly padded) turned into capture frames: scaled to the capture size and converted to I420.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "client/video/capture/capture_size.h"
#include "client/video/capture/frame.h"

namespace dovrin::video::capture::portal {

// The order of a pixel's four bytes in memory; x is unused or alpha (ignored).
enum class ByteOrder : std::uint8_t { Bgrx, Rgbx, Xrgb, Xbgr };

// The byte order of a PipeWire video format (enum spa_video_format), none for formats we do not take.
std::optional<ByteOrder> byte_order_of(std::uint32_t spa_format);

// `width` × `height` pixels, `stride` bytes a row, as a frame of `size`. `scratch` keeps the scaled
// pixels between calls.
std::shared_ptr<Frame> to_frame(const std::uint8_t* pixels, int stride, int width, int height, ByteOrder order,
                                Size size, std::vector<std::uint8_t>& scratch);

}  // namespace dovrin::video::capture::portal
