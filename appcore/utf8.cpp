/*
 * Checks and trims text byte by byte, without assuming that it is well formed. Validation decodes
 * each sequence and then tests the resulting code point; trimming compares the ends with the known
 * byte forms of white space.
 */
#include "appcore/utf8.h"

#include <array>
#include <cstdint>

namespace dovrin::appcore::utf8 {
namespace {

// The UTF-8 forms of the white-space characters above ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The byte length of the white-space character at the start (`at_end` false) or the end of `text`,
// 0 when there is none.
std::size_t space_length(std::string_view text, bool at_end) {
  // Guards front() and back(), which need a character, and ends the loops in trim() once
  // everything is removed.
  if (text.empty()) return 0;
  if (ascii_space(at_end ? text.back() : text.front())) return 1;
  for (auto s : kWideSpaces) {
    if (at_end ? text.ends_with(s) : text.starts_with(s)) return s.size();
  }
  return 0;
}

}  // namespace

bool valid(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms, so two-byte sequences
    // need no check further down.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes 0xE9.
      cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses what the lead byte alone lets through: E0 80 80 gives 0, an overlong form; ED A0 80
    // gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (std::size_t n = space_length(text, false)) text.remove_prefix(n);
  while (std::size_t n = space_length(text, true)) text.remove_suffix(n);
  // Still a view of the caller's bytes, which must outlive it.
  return text;
}

}  // namespace dovrin::appcore::utf8
