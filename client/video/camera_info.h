#pragma once
// One entry of the camera list, as the camera listing reports it and the core keeps it.

#include <string>

namespace dovrin::video {

struct CameraInfo {
  std::string id;         // identifies the camera; sent back to choose it
  std::string name;       // display name
  bool built_in = false;  // the camera is built into the machine

  bool operator==(const CameraInfo&) const = default;
};

}  // namespace dovrin::video
