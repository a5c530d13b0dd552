#pragma once
// The two records that cross the bridge for camera tiles drawn under the page: the argument of the
// command native_video_layout (a `Layout` of `Place`s, each with two `Rect`s and a `Fit`) and the payload
// of the event "nativeVideo" (a `Note`).
//
//   auto layout = native_video::read_layout(args);     // strict: repeated members, non-integer ids refused
//   std::string text = native_video::note_json({7, true});   // {"user":7,"shown":true}
//
// Every record reads from an object (unknown members skipped, a member given twice refused) or from an
// array of its member values in table order. Numbers are read as f64 whether written as integers or not;
// `user` and the entries of `remove` must be JSON integers from 0 to 4,294,967,295.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/json.h"
#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::desktop::native_video {

// A box in the page's CSS pixels relative to the top left of the web view's content, y downward.
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const Rect&) const = default;
};

// How the picture fills its box: whole with bars, or filling and cut at the edges.
enum class Fit : std::uint8_t { Cover, Contain };

// One tile to create or update.
struct Place {
  std::uint32_t user = 0;
  Rect rect;
  Rect clip;
  double radius = 0;
  Fit fit = Fit::Cover;
  bool mirror = false;
  double z = 0;
  bool operator==(const Place&) const = default;
};

// One layout message of a window: a new background (none keeps it), tiles to place, users to remove.
struct Layout {
  std::optional<std::vector<double>> bg;  // exactly three sRGB components 0..1 when present
  std::vector<Place> place;
  std::vector<std::uint32_t> remove;
  bool operator==(const Layout&) const = default;
};

// The page's note about one user's tile: its first picture was shown, or native decoding gave up.
struct Note {
  std::uint32_t user = 0;
  bool shown = false;
  bool operator==(const Note&) const = default;
};

// Reads a layout from a parsed argument; the error is the member reader's complaint.
std::expected<Layout, proto::json::Error> read_layout(proto::json::Value& value);
// Reads a layout from a whole JSON text (parse errors carry their position).
std::expected<Layout, proto::json::Error> decode_layout(std::string_view text);
// The layout written compactly, members in table order (absent `bg` as null).
std::string layout_json(const Layout& layout);
// The note written compactly: {"user":7,"shown":true}.
std::string note_json(const Note& note);

}  // namespace dovrin::desktop::native_video

namespace dovrin::proto::control {
template <>
struct EnumNames<desktop::native_video::Fit> {
  static constexpr std::string_view type = "Fit";
  static constexpr std::array<std::string_view, 2> wire{"cover", "contain"};
  static constexpr std::array<std::string_view, 2> debug{"Cover", "Contain"};
};
}  // namespace dovrin::proto::control

namespace dovrin::proto::members {

template <>
struct Table<desktop::native_video::Rect> : RecordNamesOf<desktop::native_video::Rect> {
  using R = desktop::native_video::Rect;
  static constexpr auto fields =
      std::tuple{required("x", &R::x), required("y", &R::y), required("w", &R::w), required("h", &R::h)};
};

template <>
struct Table<desktop::native_video::Place> : RecordNamesOf<desktop::native_video::Place> {
  using P = desktop::native_video::Place;
  static constexpr auto fields = std::tuple{required("user", &P::user), required("rect", &P::rect),
                                            required("clip", &P::clip), required("radius", &P::radius),
                                            required("fit", &P::fit),   required("mirror", &P::mirror),
                                            required("z", &P::z)};
};

template <>
struct Table<desktop::native_video::Layout> : RecordNamesOf<desktop::native_video::Layout> {
  using L = desktop::native_video::Layout;
  static constexpr auto fields =
      std::tuple{always("bg", &L::bg), always("place", &L::place), always("remove", &L::remove)};
};

template <>
struct Table<desktop::native_video::Note> : RecordNamesOf<desktop::native_video::Note> {
  using N = desktop::native_video::Note;
  static constexpr auto fields = std::tuple{required("user", &N::user), required("shown", &N::shown)};
};

}  // namespace dovrin::proto::members
