/*
 * Turns key-combination text into modifier bits plus one canonical key code. The parser cuts the
 * text at each plus sign, tries a part as a modifier word first and otherwise normalises it as a
 * key. A key passes only if the XKB name table knows it, so the later grab can look up the same
 * code. The push-to-talk entry point then refuses combinations that would swallow ordinary typing
 * and words the error for the settings.
 */
#include "desktop/hotkey/accelerator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "desktop/hotkey/xkb_names.h"

namespace dovrin::desktop::hotkey {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast matters: toupper is undefined for a negative char, which a byte of UTF-8 text can be.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The number after "F" in a function key's code, when the rest is all decimal digits.
std::optional<unsigned> function_number(std::string_view code) {
  if (code.size() < 2 || code.front() != 'F') return std::nullopt;
  unsigned n = 0;
  const auto* end = code.data() + code.size();
  const auto [ptr, ec] = std::from_chars(code.data() + 1, end, n);
  // Digits must fill the rest: "F1x" stops early at "x", and a number too large for unsigned sets
  // ec, so both give none.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return n;
}

// The canonical spelling of a key part, as the page normalises it ("a" -> "KeyA", "f5" -> "F5").
std::string canonical_code(std::string_view part) {
  const auto alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  const auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
  if (part.size() == 1 && alpha(part[0])) return std::string("Key") + up(part[0]);
  if (part.size() == 1 && digit(part[0])) return std::string("Digit") + part[0];
  const std::string u = upper(part);
  if ((part.size() == 2 || part.size() == 3) && u[0] == 'F' && std::all_of(u.begin() + 1, u.end(), digit)) return u;
  if (part.size() == 4 && u.starts_with("KEY") && alpha(part[3])) return std::string("Key") + up(part[3]);
  if (part.size() == 6 && u.starts_with("DIGIT") && digit(part[5])) return std::string("Digit") + part[5];
  // Only the first letter is raised here, so "space" becomes "Space" while "arrowup" becomes
  // "Arrowup", which the key table does not hold. The part must not be empty; the parser rejects
  // that before calling.
  std::string out(part);
  out[0] = up(out[0]);
  return out;
}

bool known_code(std::string_view code) { return xkb_key_name(code).has_value(); }

std::optional<std::uint16_t> modifier(std::string_view part) {
  const std::string u = upper(part);
  if (u == "CTRL" || u == "CONTROL" || u == "CMDORCTRL" || u == "COMMANDORCONTROL" || u == "COMMANDORCTRL" ||
      u == "CMDORCONTROL")
    return kCtrl;
  if (u == "ALT" || u == "OPTION") return kAlt;
  if (u == "SHIFT") return kShift;
  if (u == "CMD" || u == "COMMAND" || u == "SUPER" || u == "META") return kSuper;
  return std::nullopt;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  if (trim(text).empty()) return std::unexpected(std::string("empty shortcut"));
  Accelerator out;
  bool have_key = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    // For "Ctrl+Shift+p" the parts start at 0, 5 and 11, giving modifiers 4 | 1 = 5 and the code
    // "KeyP".
    const std::string_view part = trim(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    // A trailing plus ends up here too: in "Ctrl+" the next start equals the length, which substr
    // accepts and answers with an empty view.
    if (part.empty()) return std::unexpected(std::string("empty part"));
    // Checked before the part is classified, so a modifier after the key ("KeyP+Ctrl") fails just
    // like a second key.
    if (have_key) return std::unexpected(std::string("key must come last"));
    if (const auto bit = modifier(part)) {
      out.modifiers |= *bit;
    } else {
      out.code = canonical_code(part);
      if (!known_code(out.code)) return std::unexpected(fmt::format("unknown key {}", part));
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return std::unexpected(std::string("no key"));
  return out;
}

bool usable_everywhere(const Accelerator& accelerator) {
  // Shift is left out of the mask: "Shift+KeyA" gives 1 & 76 = 0 and then fails the function-key
  // test as well.
  if ((accelerator.modifiers & (kAlt | kCtrl | kSuper)) != 0) return true;
  const auto n = function_number(accelerator.code);
  return n && *n < 256;
}

std::expected<Accelerator, std::string> ptt_accelerator(std::string_view text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return std::unexpected(fmt::format("“{}” isn't a key combination: {}", text, parsed.error()));
  if (!usable_everywhere(*parsed))
    return std::unexpected(
        fmt::format("“{}” needs Alt, Ctrl or Win (or an F-key): alone it would block typing everywhere", text));
  return parsed;
}

}  // namespace dovrin::desktop::hotkey
