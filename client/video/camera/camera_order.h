#pragma once
// The order the camera list is shown in.

#include <utility>
#include <vector>

#include "client/video/camera_info.h"

namespace dovrin::video::camera {

// Built-in cameras first, otherwise the order found. Two passes rather than std::stable_partition,
// whose temporary buffer the standard library marks deprecated under clang.
inline std::vector<CameraInfo> built_in_first(std::vector<CameraInfo> cameras) {
  std::vector<CameraInfo> ordered;
  ordered.reserve(cameras.size());
  for (const auto& c : cameras) {
    if (c.built_in) ordered.push_back(c);
  }
  for (auto& c : cameras) {
    if (!c.built_in) ordered.push_back(std::move(c));
  }
  return ordered;
}

}  // namespace dovrin::video::camera
