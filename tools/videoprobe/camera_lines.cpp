/*
 * Turns camera formats into JSON lines, reads them back, and writes the format choice as a line.
 * The three line structs fix the shape of the text, and their member tables name the JSON members
 * that both the writer and the reader go through. The listing runs from a camera backend to text.
 * The choice runs the other way first: each line read becomes a `FormatInfo`, and the collected
 * formats then go to `choose_format_line`.
 */
#include "tools/videoprobe/camera_lines.h"

#include "client/video/camera/choose_format.h"
#include "client/video/camera/quality_target.h"
#include "proto/json.h"
#include "proto/kind_names.h"
#include "proto/members.h"
#include "tools/videoprobe/line_of.h"

namespace dovrin::videoprobe {

namespace {

struct FormatLine {
  std::int64_t width = 0;  // signed: a device may report a negative size, which counts as 0
  std::int64_t height = 0;
  // The type does not fix the length of an inner list, so `read_format_line` checks it.
  std::vector<std::vector<std::int64_t>> ranges;
  bool operator==(const FormatLine&) const = default;
};
struct CameraLine {
  std::string id;
  std::string name;
  bool built_in = false;
  std::vector<FormatLine> formats;
  bool operator==(const CameraLine&) const = default;
};
struct ChoiceLine {
  std::uint64_t index = 0;
  // Value first, then timescale: 1 over 30 is written [1,30].
  std::vector<std::int64_t> duration;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ChoiceLine&) const = default;
};

}  // namespace

}  // namespace dovrin::videoprobe

namespace dovrin::proto {

// The tables specialise a template of `dovrin::proto`, so the other namespace is closed around
// them. They have to stand before the functions below that use them.
template <>
struct members::Table<videoprobe::FormatLine> : members::RecordNamesOf<videoprobe::FormatLine> {
  static constexpr auto fields = std::tuple{members::required("width", &videoprobe::FormatLine::width),
                                            members::required("height", &videoprobe::FormatLine::height),
                                            members::required("ranges", &videoprobe::FormatLine::ranges)};
};
template <>
struct members::Table<videoprobe::CameraLine> : members::RecordNamesOf<videoprobe::CameraLine> {
  static constexpr auto fields = std::tuple{members::required("id", &videoprobe::CameraLine::id),
                                            members::required("name", &videoprobe::CameraLine::name),
                                            members::required("built_in", &videoprobe::CameraLine::built_in),
                                            members::required("formats", &videoprobe::CameraLine::formats)};
};
template <>
struct members::Table<videoprobe::ChoiceLine> : members::RecordNamesOf<videoprobe::ChoiceLine> {
  static constexpr auto fields = std::tuple{members::required("index", &videoprobe::ChoiceLine::index),
                                            members::required("duration", &videoprobe::ChoiceLine::duration),
                                            members::required("width", &videoprobe::ChoiceLine::width),
                                            members::required("height", &videoprobe::ChoiceLine::height)};
};

}  // namespace dovrin::proto

namespace dovrin::videoprobe {

namespace {

FormatLine format_line(const video::FormatInfo& f) {
  FormatLine line{f.width, f.height, {}};
  for (const auto& r : f.ranges)
    line.ranges.push_back(
        {r.min_duration.value, r.min_duration.timescale, r.max_duration.value, r.max_duration.timescale});
  return line;
}

}  // namespace

std::vector<std::string> camera_lines(video::camera::CameraBackend& backend) {
  std::vector<std::string> lines;
  for (const auto& camera : backend.cameras()) {
    CameraLine line{camera.id, camera.name, camera.built_in, {}};
    // A camera whose formats cannot be had still gets its line, with an empty `formats` list.
    // `value_or` returns a vector of its own, which the loop keeps alive.
    for (const auto& f : backend.formats(camera.id).value_or(std::vector<video::FormatInfo>{}))
      line.formats.push_back(format_line(f));
    lines.push_back(line_of(line));
  }
  return lines;
}

// Bad JSON, a record that does not fit the table and a range of the wrong length each end the read
// with a text, so a caller never gets half a format.
std::expected<video::FormatInfo, std::string> read_format_line(std::string_view text) {
  auto value = proto::json::parse(text);
  if (!value) return std::unexpected(value.error().text());
  FormatLine line;
  if (auto r = proto::members::read_record(*value, line); !r) return std::unexpected(r.error().text());
  // Clamps before the cast, which would otherwise wrap: -1 becomes 0 instead of 4294967295, and
  // 5000000000 becomes 4294967295.
  const auto side = [](std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX));
  };
  video::FormatInfo format{side(line.width), side(line.height), {}};
  for (const auto& r : line.ranges) {
    // Must come before the indexing below. An empty `ranges` list passes and gives a format
    // without ranges.
    if (r.size() != 4)
      return std::unexpected("a range has four numbers: min value, min timescale, max value, max timescale");
    // Only timescales are narrowed to 32 bits: 3000000000 becomes 2147483647. The values keep
    // their 64 bits.
    const auto scale = [](std::int64_t v) {
      return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    format.ranges.push_back({{r[0], scale(r[1])}, {r[2], scale(r[3])}});
  }
  return format;
}

std::string choose_format_line(const std::vector<video::FormatInfo>& formats, proto::control::Quality quality) {
  const auto target = video::camera::quality_target(quality);
  const auto chosen = video::camera::choose_format(formats, target.width, target.height, target.fps);
  // The bare word, not JSON, so a reader has to test for it before parsing.
  if (!chosen) return "none";
  return line_of(
      ChoiceLine{chosen->index, {chosen->duration.value, chosen->duration.timescale}, chosen->width, chosen->height});
}

}  // namespace dovrin::videoprobe
