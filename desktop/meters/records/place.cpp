/*
 * Turns the page's JSON list of meters into checked places, and places back into JSON. Text is
 * parsed first, then the member tables read the types, then each place is checked for what its
 * kind needs and for an id of its own. The first failure ends the reading with an error, so a
 * caller gets the whole list or none of it. Writing goes through a one-member wrapper whose braces
 * are cut off again.
 */
#include "desktop/meters/records/place.h"

#include <cmath>
#include <set>

#include <fmt/format.h>

namespace dovrin::desktop::meters {

namespace members = proto::members;
namespace json = proto::json;

namespace {

constexpr std::uint32_t kMostBars = 16;
constexpr std::uint32_t kMostHoleSide = 256;
constexpr std::size_t kMostCovers = 8;

// The drawing code indexes the three components without looking at the size, so exactly three are
// demanded here.
bool is_colour(const std::vector<double>& c) {
  return c.size() == 3 && std::ranges::all_of(c, [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; });
}

// What a meter's kind needs of it beyond its types; empty when it has it.
std::optional<json::Error> unfit(const Place& p) {
  const auto bad = [&](std::string_view what, std::string_view expected) {
    return members::invalid_value(fmt::format("{} of meter {}", what, p.id), expected);
  };
  if (!is_colour(p.live)) return bad("`live`", "three sRGB components from 0 to 1");
  // Written as a negated range so that NaN, which fails each comparison, is refused too. A fade of
  // 1 would leave nothing to see; 0.25 draws the meter at 0.75.
  if (!(p.fade >= 0 && p.fade < 1)) return bad("`fade`", "a share from 0 to less than 1");
  if (const auto& hole = p.hole) {
    // The sides are bounded before the product is compared, and the product is taken in size_t. A
    // 4 x 3 hole needs exactly 12 coverages.
    const bool sized = hole->w >= 1 && hole->w <= kMostHoleSide && hole->h >= 1 && hole->h <= kMostHoleSide &&
                       hole->alpha.size() == std::size_t{hole->w} * hole->h;
    const Rect& b = hole->box;
    // One sum tests all four numbers: an infinity or NaN in one of them leaves the sum infinite or
    // NaN.
    if (!sized || !(b.w > 0 && b.h > 0) || !std::isfinite(b.x + b.y + b.w + b.h))
      return bad("`hole`", "a box of some size and w x h coverages, 1 to 256 pixels a side");
  }
  const auto sized_cover = [](const Cover& c) {
    const Rect& b = c.box;
    return b.w > 0 && b.h > 0 && std::isfinite(b.x + b.y + b.w + b.h) && c.radius >= 0 && std::isfinite(c.radius);
  };
  if (p.covers.size() > kMostCovers || !std::ranges::all_of(p.covers, sized_cover))
    return bad("`covers`", "at most 8 boxes of some size with radii of 0 or more");
  // Fields a kind does not use go unchecked: a bars meter passes whatever its size, radius or text
  // colour. The halo needs nothing beyond the checks above.
  switch (p.kind) {
    case Kind::Ring:
      if (!(p.size > 0) || !std::isfinite(p.size)) return bad("`size`", "a positive side");
      if (!(p.radius >= 0) || !std::isfinite(p.radius)) return bad("`radius`", "a radius of 0 or more");
      break;
    case Kind::Bars:
      if (p.bars < 1 || p.bars > kMostBars) return bad("`bars`", "from 1 to 16 bars");
      break;
    case Kind::Mic:
      if (!(p.size > 0) || !std::isfinite(p.size)) return bad("`size`", "a positive side");
      if (!is_colour(p.track)) return bad("`track`", "three sRGB components from 0 to 1");
      if (!is_colour(p.text)) return bad("`text`", "three sRGB components from 0 to 1");
      break;
    case Kind::Halo: break;
  }
  return std::nullopt;
}

// The command's argument written back: the list as one member, for the table writer.
struct Written {
  std::vector<Place> meters;
};

}  // namespace
}  // namespace dovrin::desktop::meters

namespace dovrin::proto::members {
// A specialisation has to stand in its template's namespace and come before the first use, hence
// the break in the meters namespace ahead of meters_json.
template <>
struct Table<desktop::meters::Written> {
  [[maybe_unused]] static constexpr std::string_view name = "Meters";
  [[maybe_unused]] static constexpr std::string_view expecting = "struct Meters";
  static constexpr auto fields = std::tuple{required("meters", &desktop::meters::Written::meters)};
};
}  // namespace dovrin::proto::members

namespace dovrin::desktop::meters {

std::expected<std::vector<Place>, json::Error> read_meters(json::Value& value) {
  std::vector<Place> meters;
  if (auto read = members::read_value(value, meters); !read) return std::unexpected(std::move(read.error()));
  std::set<std::uint32_t> ids;
  for (const Place& p : meters) {
    if (auto why = unfit(p)) return std::unexpected(std::move(*why));
    // The insert reports false for an id already present, so ids 1, 2, 1 fail at the third meter.
    if (!ids.insert(p.id).second)
      return std::unexpected(members::invalid_value(fmt::format("meter id {} given twice", p.id), "unique ids"));
  }
  return meters;
}

std::expected<std::vector<Place>, json::Error> decode_meters(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_meters(*value);
}

std::string meters_json(const std::vector<Place>& meters) {
  // The list alone: the wrapper's object is {"meters":[...]}, of which the brackets are the list.
  const std::string whole = members::encode_document(Written{meters});
  // Must match the wrapper's opening as the writer puts it out, with the member name of the table
  // above. For an empty list the whole is 13 characters, the head 10, and the cut takes 13 - 10 -
  // 1 = 2 of them: the brackets.
  constexpr std::string_view kHead = R"({"meters":)";
  return whole.substr(kHead.size(), whole.size() - kHead.size() - 1);
}

}  // namespace dovrin::desktop::meters
