#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace dovrin::testing {

// Whether this process maps a library whose file name starts with `stem` ("libavcodec.so"), read from
// /proc/self/maps: what a library loaded only when its feature starts must not be before that.
inline bool maps_library(std::string_view stem) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.rfind('/');
    if (slash != std::string::npos && std::string_view(line).substr(slash + 1).starts_with(stem)) return true;
  }
  return false;
}

}  // namespace dovrin::testing
