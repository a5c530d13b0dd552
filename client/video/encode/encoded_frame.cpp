/*
 * Formats an encoder error as text with the library's status.
 */
#include "client/video/encode/encoded_frame.h"

#include <fmt/format.h>

namespace dovrin::video {

std::string EncodeError::message() const {
  switch (kind) {
    case Kind::Create: return fmt::format("OpenH264: creating the H.264 encoder failed ({})", status);
    case Kind::Encode: return fmt::format("OpenH264: encoding a frame failed ({})", status);
  }
  // Reached only if `kind` holds no named value.
  return {};
}

}  // namespace dovrin::video
