#pragma once
// The UTF-8 rules for bytes that may hold anything (control lines, files, invite links, the JSON
// reader's strings): the one well-formedness check, and trimming white space without decoding first.
//
//   if (!utf8::valid(line)) return drop(line);
//   std::string_view link = utf8::trim(text);
//
// Well-formed means the Unicode definition: shortest forms only, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string_view>

namespace dovrin::proto::utf8 {

// The byte length of the well-formed sequence that starts at text[pos]: 1 for an ASCII byte, 2..4 for a
// longer character, 0 when the bytes there are not a well-formed character (also when cut short).
// Inline: the JSON reader calls it for every non-ASCII character of every string.
inline std::size_t sequence_length(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;  // shorter forms exist
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;  // shorter forms exist
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - pos <= need) return 0;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

// True when all of `text` is well-formed UTF-8.
bool valid(std::string_view text);

// `text` without Unicode white space (the White_Space property) at its start and end. Works on any
// bytes: ill-formed sequences are never white space and are kept.
std::string_view trim(std::string_view text);

}  // namespace dovrin::proto::utf8
