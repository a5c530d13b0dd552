#pragma once
// The binary message that carries one received video frame to a page, which decodes it itself.
//
//   offset 0  u32 user, 4  u32 timestamp (90 kHz), 8  flags (bit 0: key frame), 9  stream (0 screen,
//   1 camera), 10  u16 description length n, 12  the avcC record (n bytes), 12 + n  the frame's data.
//
// Numbers are big-endian. A record longer than 65,535 bytes is left out (n = 0).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "proto/enums.h"

namespace dovrin::desktop::video {

inline constexpr std::size_t kFrameHeaderBytes = 12;
inline constexpr std::size_t kMaxDescriptionBytes = 65535;

// The fields of one frame as the message carries them.
struct FrameFields {
  std::uint32_t user = 0;
  std::uint32_t timestamp = 0;
  bool key = false;
  proto::control::Stream stream = proto::control::Stream::Screen;
  std::optional<std::span<const std::uint8_t>> description = std::nullopt;  // the avcC record
  std::span<const std::uint8_t> data = {};
};

// The message, in one buffer of exactly its final size.
std::vector<std::uint8_t> frame_message(const FrameFields& frame);

}  // namespace dovrin::desktop::video
