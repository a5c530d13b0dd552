#pragma once
// The camera on this system for the backend: the lister and the starter its setup takes.
//
//   auto cameras = media::system_cameras();          // V4L2, or synthetic ones (DOVRIN_CAMERA=synthetic)
//   setup.list_cameras = media::camera_lister(cameras);
//   setup.start_camera = media::camera_starter(cameras);
//
// A started camera is a `video::CameraShare` with the session's long-term-reference link; its frames go
// to the session while the capture forwards, and to the own preview when one is asked for.

#include <memory>

#include "appcore/camera/capture.h"
#include "client/video/camera/camera_backend.h"

namespace dovrin::appcore::media {

// The V4L2 cameras; the synthetic ones (paced, for trying the client without hardware) when the
// environment says DOVRIN_CAMERA=synthetic.
std::shared_ptr<video::camera::CameraBackend> system_cameras();

camera::Lister camera_lister(std::shared_ptr<video::camera::CameraBackend> cameras);
camera::CaptureStarter camera_starter(std::shared_ptr<video::camera::CameraBackend> cameras);

}  // namespace dovrin::appcore::media
