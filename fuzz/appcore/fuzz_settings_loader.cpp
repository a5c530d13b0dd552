// The settings loader on arbitrary bytes: never crashes, and whatever it accepts survives a save and a
// second load unchanged.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "appcore/settings.h"
#include "proto/utf8.h"

using namespace dovrin::appcore;

namespace {

bool all_finite(const Settings& s) {
  if (!std::isfinite(s.atten_db) || !std::isfinite(s.vad_threshold_db) || !std::isfinite(s.sound_volume)) return false;
  for (const auto& [name, gain] : s.user_volumes) {
    if (!std::isfinite(gain)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!dovrin::proto::utf8::valid(text)) return 0;  // the loader refuses such a file before parsing
  auto parsed = settings::parse(text);
  if (!parsed) {
    if (parsed.error().empty()) std::abort();
    return 0;
  }
  const std::string saved = parsed->to_json();
  auto again = settings::parse(saved);
  if (!again) std::abort();
  // Values JSON cannot hold are written as defaults; everything else must come back exactly.
  if (all_finite(*parsed) && !(*again == *parsed)) std::abort();
  if (again->to_json() != saved) std::abort();
  return 0;
}
