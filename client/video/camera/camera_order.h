#pragma once
// The order the camera list is shown in.

#include <algorithm>
#include <vector>

#include "client/video/camera_info.h"

namespace dovrin::video::camera {

// Built-in cameras first, otherwise the order found (a stable sort).
inline std::vector<CameraInfo> built_in_first(std::vector<CameraInfo> cameras) {
  std::stable_partition(cameras.begin(), cameras.end(), [](const CameraInfo& c) { return c.built_in; });
  return cameras;
}

}  // namespace dovrin::video::camera
