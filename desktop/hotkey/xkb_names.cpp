/*
 * Maps a key code to the XKB name of its physical position. Letters, digits, numpad digits and
 * function keys are computed from their place in a row or their number; the remaining keys come
 * from a fixed table. The parser uses the answer to decide whether a key is allowed, and the X11
 * grab uses it to find the keycode, so adding a key here makes it both accepted and grabbable
 * wherever the keymap has that name.
 */
#include "desktop/hotkey/xkb_names.h"

#include <charconv>
#include <utility>

#include <fmt/format.h>

namespace dovrin::desktop::hotkey {
namespace {

// Letters in the order of the rows' positions: AD01.., AC01.., AB01...
constexpr std::pair<std::string_view, std::string_view> kLetterRows[] = {
    {"QWERTYUIOP", "AD"}, {"ASDFGHJKL", "AC"}, {"ZXCVBNM", "AB"}};

// Keys whose names follow no computable pattern. The punctuation entries continue the rows that
// the letters and digits begin: "KeyP" is AD10 and "BracketLeft" AD11, "KeyL" is AC09 and
// "Semicolon" AC10. Modifier keys such as "ShiftLeft" are absent, so they cannot serve as the
// final key. The names are unique, so the order of entries has no effect.
constexpr std::pair<std::string_view, std::string_view> kNamed[] = {{"Backquote", "TLDE"},
                                                                    {"Minus", "AE11"},
                                                                    {"Equal", "AE12"},
                                                                    {"Backspace", "BKSP"},
                                                                    {"Tab", "TAB"},
                                                                    {"BracketLeft", "AD11"},
                                                                    {"BracketRight", "AD12"},
                                                                    {"Backslash", "BKSL"},
                                                                    {"CapsLock", "CAPS"},
                                                                    {"Semicolon", "AC10"},
                                                                    {"Quote", "AC11"},
                                                                    {"Enter", "RTRN"},
                                                                    {"IntlBackslash", "LSGT"},
                                                                    {"Comma", "AB08"},
                                                                    {"Period", "AB09"},
                                                                    {"Slash", "AB10"},
                                                                    {"Space", "SPCE"},
                                                                    {"ContextMenu", "COMP"},
                                                                    {"Escape", "ESC"},
                                                                    {"PrintScreen", "PRSC"},
                                                                    {"ScrollLock", "SCLK"},
                                                                    {"Pause", "PAUS"},
                                                                    {"Insert", "INS"},
                                                                    {"Home", "HOME"},
                                                                    {"PageUp", "PGUP"},
                                                                    {"Delete", "DELE"},
                                                                    {"End", "END"},
                                                                    {"PageDown", "PGDN"},
                                                                    {"ArrowUp", "UP"},
                                                                    {"ArrowLeft", "LEFT"},
                                                                    {"ArrowDown", "DOWN"},
                                                                    {"ArrowRight", "RGHT"},
                                                                    {"NumLock", "NMLK"},
                                                                    {"NumpadDivide", "KPDV"},
                                                                    {"NumpadMultiply", "KPMU"},
                                                                    {"NumpadSubtract", "KPSU"},
                                                                    {"NumpadAdd", "KPAD"},
                                                                    {"NumpadEnter", "KPEN"},
                                                                    {"NumpadDecimal", "KPDL"},
                                                                    {"NumpadEqual", "KPEQ"},
                                                                    {"AudioVolumeMute", "MUTE"},
                                                                    {"MediaPlayPause", "I172"}};

}  // namespace

// Matching is exact and case-sensitive, so callers pass the canonical spelling: "KeyA" is found,
// "Keya" is not. The shapes are tried from computed to listed, and a branch that recognises its
// shape but not its content returns none at once.
std::optional<std::string> xkb_key_name(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key")) {
    for (const auto& [letters, row] : kLetterRows) {
      // The position in the string is the key's place in its row, counted from zero, hence the
      // plus one: "P" is at 9 in the top row and gives "AD10", while "M" is at 6 in the bottom row
      // and gives "AB07".
      const auto at = letters.find(code[3]);
      if (at != std::string_view::npos) return fmt::format("{}{:02}", row, at + 1);
    }
    // Reached by codes such as "Key1", whose last character is in none of the rows.
    return std::nullopt;
  }
  // Zero sits to the right of nine on the number row, so "Digit1" gives "AE01" but "Digit0" gives
  // "AE10", just before "Minus" at AE11.
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return fmt::format("AE{:02}", code[5] == '0' ? 10 : code[5] - '0');
  // Numpad names take the digit without padding: "Numpad7" gives "KP7". The length test leaves
  // longer codes such as "NumpadAdd" to the table.
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
    return fmt::format("KP{}", code[6]);
  // A leading zero is turned away, so "F05" is no second spelling of "F5"; it falls through to the
  // table and finds nothing there.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] != '0') {
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(code.data() + 1, code.data() + code.size(), n);
    // The number must use up the whole code and lie within 1 to 24: "F5" gives "FK05" and "F24"
    // gives "FK24", while "F25" and "F1x" give none.
    if (ec == std::errc{} && end == code.data() + code.size() && n >= 1 && n <= 24) return fmt::format("FK{:02}", n);
    return std::nullopt;
  }
  for (const auto& [name, xkb] : kNamed)
    if (name == code) return std::string(xkb);
  return std::nullopt;
}

}  // namespace dovrin::desktop::hotkey
