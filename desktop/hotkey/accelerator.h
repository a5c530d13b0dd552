#pragma once
// The push-to-talk key combination in the text form the page writes: modifier words, then exactly one
// physical key code, joined by "+" ("Ctrl+Shift+KeyP", "Alt+Space", "F13"). Modifier words are read in
// any case: Ctrl or Control, Alt or Option, Shift, and Cmd, Command, Super or Meta for the Super key;
// CmdOrCtrl means Ctrl here. A key is a UI Events code ("KeyA", "Digit1", "F5", "Space", "ArrowUp");
// a lone letter or digit and lower-case forms are read as the page reads them ("a" is "KeyA").

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace dovrin::desktop::hotkey {

// Modifier bits, the X server's own masks so a combination can be grabbed as it is.
inline constexpr std::uint16_t kShift = 1 << 0;
inline constexpr std::uint16_t kCtrl = 1 << 2;
inline constexpr std::uint16_t kAlt = 1 << 3;    // Mod1
inline constexpr std::uint16_t kSuper = 1 << 6;  // Mod4

struct Accelerator {
  std::uint16_t modifiers = 0;
  std::string code;  // the key's UI Events code, in its canonical spelling

  bool operator==(const Accelerator&) const = default;
};

// The combination `text` stands for, or why it is not one: "empty shortcut", "empty part", "unknown key
// PART", "no key" or "key must come last".
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// Whether the combination may be taken system-wide: it holds Alt, Ctrl or Super, or its key is a
// function key ("F" and a decimal number below 256). Shift alone would still block typing.
bool usable_everywhere(const Accelerator& accelerator);

// The combination to register for the push-to-talk text `text`, or the text the settings show for it:
// "“T” isn't a key combination: REASON", or "“T” needs Alt, Ctrl or Win (or an F-key): alone it would
// block typing everywhere".
std::expected<Accelerator, std::string> ptt_accelerator(std::string_view text);

}  // namespace dovrin::desktop::hotkey
