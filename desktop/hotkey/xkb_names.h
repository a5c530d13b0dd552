#pragma once
// The XKB key names (the keyboard's physical positions, "AC01" for the key left of "AC02") of the key
// codes a push-to-talk combination may end in; the display's keymap turns a name into its keycode.

#include <optional>
#include <string>
#include <string_view>

namespace dovrin::desktop::hotkey {

// The XKB name of the key with UI Events code `code` ("KeyA" -> "AC01", "F13" -> "FK13",
// "Space" -> "SPCE"); none for a code that is not a key a combination may use.
std::optional<std::string> xkb_key_name(std::string_view code);

}  // namespace dovrin::desktop::hotkey
