/*
 * Lays out one video frame and its fields as a single byte message: the size is fixed first, then
 * a write pointer moves through header, description and data in turn.
 */
#include "desktop/video/frame_message.h"

#include <algorithm>

namespace dovrin::desktop::video {
namespace {

std::uint8_t* put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) *at++ = static_cast<std::uint8_t>(value >> shift);
  return at;
}

}  // namespace

std::vector<std::uint8_t> frame_message(const FrameFields& frame) {
  std::span<const std::uint8_t> description;
  if (frame.description && frame.description->size() <= kMaxDescriptionBytes) description = *frame.description;
  std::vector<std::uint8_t> out(kFrameHeaderBytes + description.size() + frame.data.size());
  std::uint8_t* at = out.data();
  at = put_u32(at, frame.user);
  at = put_u32(at, frame.timestamp);
  *at++ = frame.key ? 1 : 0;
  *at++ = frame.stream == proto::control::Stream::Camera ? 1 : 0;
  *at++ = static_cast<std::uint8_t>(description.size() >> 8);
  *at++ = static_cast<std::uint8_t>(description.size());
  // The length just written has its high byte first, so 300 gives 1 and 44; with no description
  // this copies nothing.
  at = std::copy(description.begin(), description.end(), at);
  std::copy(frame.data.begin(), frame.data.end(), at);
  return out;
}

}  // namespace dovrin::desktop::video
