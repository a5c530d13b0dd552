/*
 * Pins the exact wording of CameraError, which a failed start returns, and CameraEnded, which
 * tells why a camera finished. Each test walks a table that pairs a value from a factory function
 * with the full text message() must give. A factory's argument has to appear in that text, and a
 * wrapped EncodeError keeps its own wording without a camera prefix.
 */
#include "client/video/camera/camera_error.h"

#include <gtest/gtest.h>

namespace dovrin::video {
namespace {

TEST(CameraError, MessagesCarryTheirPayload) {
  const std::pair<CameraError, const char*> cases[] = {
      {CameraError::not_allowed(), "camera access is not allowed (permissions of /dev/video*: the \"video\" group)"},
      {CameraError::no_camera("usb-Cam_1"), "no camera with id usb-Cam_1"},
      {CameraError::no_format(), "the camera has no usable video format"},
      {CameraError::open("Permission denied"), "opening the camera failed: Permission denied"},
      {CameraError::not_started("unknown"), "the camera did not start: unknown"},
      {CameraError::needs_v4l2(), "cameras need V4L2 (video4linux)"},
      {CameraError::encoder(EncodeError::create(3)), "OpenH264: creating the H.264 encoder failed (3)"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

// Only error() has an argument to show, after "camera error: "; the other three texts are fixed.
TEST(CameraEnded, MessagesCarryTheirPayload) {
  const std::pair<CameraEnded, const char*> cases[] = {
      {CameraEnded::disconnected(), "the camera was disconnected"},
      {CameraEnded::taken_away(), "the camera was taken by another app or the system"},
      {CameraEnded::stopped(), "the camera stopped"},
      {CameraEnded::error("No such device"), "camera error: No such device"},
  };
  for (const auto& [ended, text] : cases) EXPECT_EQ(ended.message(), text);
}

}  // namespace
}  // namespace dovrin::video
