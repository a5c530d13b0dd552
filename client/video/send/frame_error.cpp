/*
 * Renders a refusal as text, giving the byte count only when the frame was too large.
 */
#include "client/video/send/frame_error.h"

#include <fmt/format.h>

namespace dovrin::video {

std::string FrameError::message() const {
  switch (kind) {
    case Kind::Empty: return "empty frame";
    case Kind::TooLarge: return fmt::format("frame too large: {} bytes", bytes);
  }
  return {};
}

}  // namespace dovrin::video
