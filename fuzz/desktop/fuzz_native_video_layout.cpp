// The native video layout reader on any text: a layout that reads writes back as a text that reads to
// the same layout, and its colour has exactly three components.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/native_video/records/layout.h"
#include "fuzz/proto/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovrin::desktop::native_video;
  auto layout = decode_layout(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!layout) return 0;
  require(!layout->bg || layout->bg->size() == 3);
  auto again = decode_layout(layout_json(*layout));
  require(again.has_value());
  require(layout_json(*again) == layout_json(*layout));
  return 0;
}
