// The push-to-talk combination text: what it parses to, why it is refused, and the texts the settings
// show for a refusal.

#include <gtest/gtest.h>

#include <string>

#include "desktop/hotkey/accelerator.h"

namespace dovrin::desktop::hotkey {
namespace {

TEST(AcceleratorTest, ParsesModifierWordsAndOneKeyLast) {
  // Modifier words match in any letter case and form a bit set, so a repeated Ctrl changes
  // nothing. Keys come back in one spelling: "a" and "KeyA" both give "KeyA", and spaces around a
  // part are dropped. CmdOrCtrl means Ctrl here, while Cmd alone is kSuper.
  const struct {
    const char* text;
    std::uint16_t modifiers;
    const char* code;
  } cases[] = {
      {"Ctrl+Shift+KeyP", kCtrl | kShift, "KeyP"},
      {"control+alt+Space", kCtrl | kAlt, "Space"},
      {"Option+KeyA", kAlt, "KeyA"},
      {"Cmd+Digit1", kSuper, "Digit1"},
      {"Command+F1", kSuper, "F1"},
      {"SUPER+ArrowUp", kSuper, "ArrowUp"},
      {"Meta+Backquote", kSuper, "Backquote"},
      {"CmdOrCtrl+KeyK", kCtrl, "KeyK"},
      {"Ctrl+Ctrl+KeyK", kCtrl, "KeyK"},
      {"F13", 0, "F13"},
      {"Shift+F24", kShift, "F24"},
      // Spellings the page also reads.
      {"alt+a", kAlt, "KeyA"},
      {"Alt+7", kAlt, "Digit7"},
      {"alt+f5", kAlt, "F5"},
      {"Alt+keyq", kAlt, "KeyQ"},
      {"Alt + space", kAlt, "Space"},
      {"Alt+numpad5", kAlt, "Numpad5"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    // Stops here on a refusal, since the next line dereferences the result.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, (Accelerator{c.modifiers, c.code})) << c.text;
  }
}

TEST(AcceleratorTest, MalformedTextsSayWhy) {
  // Function keys run from F1 to F24 without leading zeros, so F0, F25 and F05 are unknown. A part
  // in the last place that is no modifier word is read as a key, which is why Hyper is reported as
  // an unknown key.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "empty shortcut"},
      {"  ", "empty shortcut"},
      {"Ctrl+", "empty part"},
      {"+KeyA", "empty part"},
      {"Ctrl++KeyA", "empty part"},
      {"Ctrl+Shift", "no key"},
      {"Ctrl+KeyA+Shift", "key must come last"},
      {"Ctrl+KeyA+KeyB", "key must come last"},
      {"Ctrl+Banana", "unknown key Banana"},
      {"Ctrl+F0", "unknown key F0"},
      {"Ctrl+F25", "unknown key F25"},
      {"Ctrl+F05", "unknown key F05"},
      {"Ctrl+KeyAB", "unknown key KeyAB"},
      {"Ctrl+Hyper", "unknown key Hyper"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.reason) << c.text;
  }
}

TEST(AcceleratorTest, OnlyCombinationsThatLeaveTypingAloneAreTaken) {
  // Shift does not count as a guard, because Shift with a letter still types; a function key needs
  // no modifier.
  const struct {
    const char* text;
    bool usable;
  } cases[] = {
      {"KeyA", false},     {"Shift+KeyA", false}, {"Space", false}, {"Shift+Enter", false}, {"Alt+KeyA", true},
      {"Ctrl+KeyA", true}, {"Super+KeyA", true},  {"F5", true},     {"Shift+F12", true},
  };
  for (const auto& c : cases) EXPECT_EQ(usable_everywhere(*parse_accelerator(c.text)), c.usable) << c.text;
  // The function-key rule reads the number, not the table of known keys.
  EXPECT_TRUE(usable_everywhere(Accelerator{0, "F255"}));
  // 255 is the highest number the rule takes, though the parser already refuses F25.
  EXPECT_FALSE(usable_everywhere(Accelerator{0, "F256"}));
  EXPECT_FALSE(usable_everywhere(Accelerator{0, "Fx"}));
}

TEST(AcceleratorTest, RefusalsCarryTheSettingsTexts) {
  // This text parses but is not usable everywhere; the next two do not parse, and the parser's
  // reason is put after the quoted input.
  EXPECT_EQ(ptt_accelerator("Shift+KeyA").error(),
            "“Shift+KeyA” needs Alt, Ctrl or Win (or an F-key): alone it would block typing everywhere");
  EXPECT_EQ(ptt_accelerator("Ctrl+").error(), "“Ctrl+” isn't a key combination: empty part");
  EXPECT_EQ(ptt_accelerator("").error(), "“” isn't a key combination: empty shortcut");
  EXPECT_EQ(*ptt_accelerator("Alt+KeyA"), (Accelerator{kAlt, "KeyA"}));
}

}  // namespace
}  // namespace dovrin::desktop::hotkey
