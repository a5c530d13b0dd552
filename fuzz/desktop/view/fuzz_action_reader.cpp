// The page's actions from arbitrary text, through the JSON reader, the action reader and routing:
// never crashes, every refusal has a text, and an action read back from its own array form (when its
// floats are finite) is the same action.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "desktop/view/action_reader.h"
#include "desktop/view/route.h"
#include "proto/json.h"

namespace {

using namespace dovrin;

void require(bool ok) {
  if (!ok) std::abort();
}

void check(std::string_view text, bool whole_args) {
  auto value = proto::json::parse(text);
  if (!value) return;
  auto action = whole_args ? view::read_dispatch(*value) : view::read_action(*value);
  if (!action) {
    require(!action.error().empty());
    return;
  }
  const std::string written = view::action_text(*action);
  auto again = proto::json::parse(written);
  require(again.has_value());
  auto reread = view::read_action(*again);
  if (reread) {
    require(view::action_text(*reread) == written);
  } else {
    require(written.find("inf\"") != std::string::npos);  // an f32 beyond the range reads as an infinity
  }
  const std::string routed = view::routed_text(view::route(std::move(*action)));
  require(proto::json::parse(routed).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, false);
  check(text, true);
  return 0;
}
