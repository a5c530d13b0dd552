// The XKB names of the keys a combination may end in: the keyboard positions a grab is made for.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/hotkey/xkb_names.h"

namespace dovrin::desktop::hotkey {
namespace {

// A name stands for a position, not a letter: KeyQ is the first key of row AD and KeyP the tenth,
// and Digit0 follows Digit9 as AE10. The nullopt rows mark the limits: F-keys run from 1 to 24
// without a leading zero, letters are upper case, and ShiftLeft, a modifier, has no name here.
TEST(XkbNamesTest, CodesNameTheirKeyboardPositions) {
  const struct {
    const char* code;
    std::optional<std::string> name;
  } cases[] = {
      {"KeyQ", "AD01"},
      {"KeyP", "AD10"},
      {"KeyA", "AC01"},
      {"KeyL", "AC09"},
      {"KeyZ", "AB01"},
      {"KeyM", "AB07"},
      {"Digit1", "AE01"},
      {"Digit9", "AE09"},
      {"Digit0", "AE10"},
      {"F1", "FK01"},
      {"F12", "FK12"},
      {"F24", "FK24"},
      {"Space", "SPCE"},
      {"Backquote", "TLDE"},
      {"Numpad0", "KP0"},
      {"Numpad9", "KP9"},
      {"NumpadEnter", "KPEN"},
      {"ArrowRight", "RGHT"},
      {"Keya", std::nullopt},
      {"Key1", std::nullopt},
      {"F0", std::nullopt},
      {"F25", std::nullopt},
      {"F01", std::nullopt},
      {"Fx", std::nullopt},
      {"Numpad10", std::nullopt},
      {"ShiftLeft", std::nullopt},
      {"", std::nullopt},
  };
  // Optionals are compared whole, so a rejected code must give nullopt; an empty string would
  // fail.
  for (const auto& c : cases) EXPECT_EQ(xkb_key_name(c.code), c.name) << c.code;
}

}  // namespace
}  // namespace dovrin::desktop::hotkey
