#pragma once
// `videoprobe cameras` and `videoprobe choose-format`: the camera list with each camera's formats, and
// the format choice for a quality over formats read one a line.
//   camera  {"id","name","built_in","formats":[{"width","height","ranges":[[min_value,min_timescale,max_value,max_timescale],…]}]}
//   format  {"width","height","ranges":[[…],…]}
//   choice  {"index","duration":[value,timescale],"width","height"} or none

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/video/camera/camera_backend.h"
#include "proto/enums.h"

namespace dovrin::videoprobe {

// One line per camera of `backend`, in its order.
std::vector<std::string> camera_lines(video::camera::CameraBackend& backend);

// One format from its line, or why the line cannot be read.
std::expected<video::FormatInfo, std::string> read_format_line(std::string_view line);

// The choice line for `formats` at `quality`, or "none".
std::string choose_format_line(const std::vector<video::FormatInfo>& formats, proto::control::Quality quality);

}  // namespace dovrin::videoprobe
