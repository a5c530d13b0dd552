#pragma once
// Cameras through V4L2: every video capture node that streams is a camera, named by its card, known by
// its /dev/v4l/by-id/ name (else its bus), built in when its USB port is not removable. Formats come from
// the device's pixel formats, frame sizes and frame intervals (YUYV, MJPEG and NV12 are used); a
// started device streams through mapped buffers on the "dovrin.camera" thread, the newest ready frame
// wins, and frames are converted to I420 at the configured size with libyuv. An unplugged device
// ends as `Disconnected`, a failure as `Error` with the system's text, streaming that ends by itself as
// `Stopped`. Access is 3 when the nodes open, 2 when they refuse (EACCES); asking answers at once.
//
//   auto cameras = camera::v4l2_cameras();
//   auto list = cameras->cameras();

#include <memory>

#include "client/video/camera/camera_backend.h"
#include "client/video/camera/v4l2/v4l2_io.h"

namespace dovrin::video::camera {

std::shared_ptr<CameraBackend> v4l2_cameras(std::shared_ptr<V4l2Io> io = system_v4l2_io());

}  // namespace dovrin::video::camera
