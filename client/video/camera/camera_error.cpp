/*
 * Builds the readable text for a camera that could not start or that ended, chosen by `kind`
 * alone. `text` is inserted only for the kinds that carry an id or a cause, and an encoder failure
 * passes on the encoder's own message.
 */
#include "client/video/camera/camera_error.h"

#include <fmt/format.h>

namespace dovrin::video {

std::string CameraError::message() const {
  switch (kind) {
    case Kind::NotAllowed: return "camera access is not allowed (permissions of /dev/video*: the \"video\" group)";
    case Kind::NoCamera: return fmt::format("no camera with id {}", text);
    case Kind::NoFormat: return "the camera has no usable video format";
    case Kind::Open: return fmt::format("opening the camera failed: {}", text);
    case Kind::NotStarted: return fmt::format("the camera did not start: {}", text);
    case Kind::NeedsV4l2: return "cameras need V4L2 (video4linux)";
    case Kind::Encode: return encode.message();
  }
  // Every kind returns above, so only a value outside the enum gets here.
  return {};
}

std::string CameraEnded::message() const {
  switch (kind) {
    case Kind::Disconnected: return "the camera was disconnected";
    case Kind::TakenAway: return "the camera was taken by another app or the system";
    case Kind::Stopped: return "the camera stopped";
    case Kind::Error: return fmt::format("camera error: {}", text);
  }
  return {};
}

}  // namespace dovrin::video
