// The push-to-talk key text on any bytes: every text gets a combination or a reason, and a combination
// always ends in a key the keymap can name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/hotkey/accelerator.h"
#include "desktop/hotkey/xkb_names.h"
#include "fuzz/proto/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovrin::desktop::hotkey;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_accelerator(text);
  const auto wanted = ptt_accelerator(text);
  if (!parsed) {
    require(!parsed.error().empty());
    require(!wanted && wanted.error().find(parsed.error()) != std::string::npos);
    return 0;
  }
  require(xkb_key_name(parsed->code).has_value());
  require((parsed->modifiers & ~(kShift | kCtrl | kAlt | kSuper)) == 0);
  require(wanted.has_value() == usable_everywhere(*parsed));
  if (wanted) require(*wanted == *parsed);
  return 0;
}
