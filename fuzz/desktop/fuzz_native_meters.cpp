// The reader of the meters a page hands the shell, on any text: a list that reads writes back as a
// text that reads to the same list, and every meter in it is one its kind can draw.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "desktop/meters/records/place.h"
#include "fuzz/proto/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovrin::desktop::meters;
  auto meters = decode_meters(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!meters) return 0;
  std::set<std::uint32_t> ids;
  for (const Place& p : *meters) {
    require(ids.insert(p.id).second);
    require(p.live.size() == 3);
    require(p.fade >= 0 && p.fade < 1);
    if (p.kind == Kind::Bars) require(p.bars >= 1 && p.bars <= 16);
    if (p.kind == Kind::Mic) require(p.size > 0 && p.track.size() == 3 && p.text.size() == 3);
    require(p.covers.size() <= 8);
    for (const Cover& c : p.covers) require(c.box.w > 0 && c.box.h > 0 && c.radius >= 0);
    if (p.hole) require(p.hole->w >= 1 && p.hole->h >= 1 && p.hole->alpha.size() == std::size_t{p.hole->w} * p.hole->h);
  }
  auto again = decode_meters(meters_json(*meters));
  require(again.has_value());
  require(meters_json(*again) == meters_json(*meters));
  return 0;
}
