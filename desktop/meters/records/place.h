#pragma once
// The record that crosses the bridge for level meters drawn by the shell over the page: the argument of
// the command native_meters, every meter the calling window's page wants the shell to draw (the whole
// set each time; an empty list draws none).
//
//   auto meters = meters::read_meters(args);   // strict: repeated members, bad colours, unknown kinds refused
//
// A meter reads from an object (unknown members skipped, a member given twice refused) or from an array
// of its member values in table order. Boxes are the page's CSS pixels relative to the top left of the
// web view's content, as the native tiles' are.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/native_video/records/layout.h"
#include "proto/json.h"
#include "proto/kind_names.h"
#include "proto/members.h"

namespace dovrin::desktop::meters {

using native_video::Rect;

// What a meter looks like: an avatar's two level rings, a row of speaking bars, the microphone button's
// ring, track and arc, or the soft halo behind a voice channel's icon.
enum class Kind : std::uint8_t { Ring, Bars, Mic, Halo };

// A shape of the page that lies over a meter and keeps its own colours there (a channel's icon over its
// halo): the meter's picture leaves it out.
struct Hole {
  Rect box{};                         // where the shape lies, CSS pixels of the view
  std::uint32_t w = 0;                // the mask's width in its own pixels (the page's device pixels)
  std::uint32_t h = 0;                //
  std::vector<std::uint8_t> alpha{};  // w x h coverages row by row, 0 (none) to 255 (whole)
  bool operator==(const Hole&) const = default;
};

// A box of the page that lies over a meter (a tile's name tag over its avatar's rings): the meter's
// picture is left out there, as the page's own drawing order puts the box above it.
struct Cover {
  Rect box{};       // CSS pixels of the view
  double radius{};  // its corners' radius
  bool operator==(const Cover&) const = default;
};

struct Place {
  std::uint32_t id = 0;                 // the page's name for the meter, unique in the window
  Kind kind = Kind::Ring;               //
  std::optional<std::uint32_t> user{};  // whose level moves it; none: this window's own microphone
  Rect box{};                           // the meter's whole picture at its largest
  Rect clip{};                          // the part of `box` that shows
  std::vector<double> live{};           // the live colour, three sRGB components 0..1
  std::vector<double> track{};          // mic: the track's colour (three components)
  std::vector<double> text{};           // mic: the arc's colour before it turns live (three components)
  double size = 0;                      // ring: the avatar's side; mic: the button's side
  double radius = 0;                    // ring: the avatar's corner radius
  std::uint32_t bars = 0;               // bars: how many
  bool quiet = false;                   // ring, bars: held at rest (a silenced person); mic: muted
  bool pulsing = false;                 // halo: someone in the channel speaks
  double fade = 0;                      // how much of the picture's opacity translucent parents take (0..1)
  std::optional<Hole> hole{};           // halo: the page's shape over it
  std::vector<Cover> covers{};          // the page's boxes over the picture, at most 8
  bool operator==(const Place&) const = default;
};

// Reads the list of a window's meters from a parsed argument; the error is the member reader's
// complaint, or "invalid value: ..." for a meter its kind cannot draw (a colour without three
// components, bars outside 1..16, a side that is not positive, an id given twice, a hole whose mask is
// not w x h coverages of 1 to 256 pixels a side over a box of some size, more than 8 covers or one
// without a size or with a negative radius).
std::expected<std::vector<Place>, proto::json::Error> read_meters(proto::json::Value& value);
// Reads the list from a whole JSON text (parse errors carry their position).
std::expected<std::vector<Place>, proto::json::Error> decode_meters(std::string_view text);
// The list written compactly, members in table order.
std::string meters_json(const std::vector<Place>& meters);

}  // namespace dovrin::desktop::meters

namespace dovrin::proto::control {
template <>
struct EnumNames<desktop::meters::Kind> {
  static constexpr std::string_view type = "Kind";
  static constexpr std::array<std::string_view, 4> wire{"ring", "bars", "mic", "halo"};
  static constexpr std::array<std::string_view, 4> debug{"Ring", "Bars", "Mic", "Halo"};
};
}  // namespace dovrin::proto::control

namespace dovrin::proto::members {

template <>
struct Table<desktop::meters::Hole> : RecordNamesOf<desktop::meters::Hole> {
  using H = desktop::meters::Hole;
  static constexpr auto fields =
      std::tuple{required("box", &H::box), required("w", &H::w), required("h", &H::h), required("alpha", &H::alpha)};
};

template <>
struct Table<desktop::meters::Cover> : RecordNamesOf<desktop::meters::Cover> {
  using C = desktop::meters::Cover;
  static constexpr auto fields = std::tuple{required("box", &C::box), defaulted("radius", &C::radius)};
};

template <>
struct Table<desktop::meters::Place> : RecordNamesOf<desktop::meters::Place> {
  using P = desktop::meters::Place;
  static constexpr auto fields = std::tuple{required("id", &P::id),
                                            required("kind", &P::kind),
                                            optional("user", &P::user),
                                            required("box", &P::box),
                                            required("clip", &P::clip),
                                            required("live", &P::live),
                                            defaulted("track", &P::track),
                                            defaulted("text", &P::text),
                                            defaulted("size", &P::size),
                                            defaulted("radius", &P::radius),
                                            defaulted("bars", &P::bars),
                                            defaulted("quiet", &P::quiet),
                                            defaulted("pulsing", &P::pulsing),
                                            defaulted("fade", &P::fade),
                                            optional("hole", &P::hole),
                                            defaulted("covers", &P::covers)};
};

}  // namespace dovrin::proto::members
