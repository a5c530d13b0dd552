/*
 * Quotes text for debug output by alternating between two kinds of run: printable ASCII is copied
 * in one append, while everything else is decoded to code points and then escaped or re-encoded
 * one at a time.
 */
#include "proto/debug_text.h"

#include "proto/unicode.h"

namespace dovrin::proto {

void append_debug_text(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;  // start of the run of printable ASCII not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      ++i;
      continue;
    }
    out.append(text.data() + plain, i - plain);
    // Take the whole run of other characters and render them one by one.
    std::size_t j = i;
    while (j < text.size()) {
      const auto c = static_cast<unsigned char>(text[j]);
      if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') break;
      ++j;
    }
    // The run ends only at a printable ASCII byte or at the end of the text, so no valid
    // multi-byte sequence is split between two decode calls.
    for (char32_t c : unicode::decode_utf8(text.substr(i, j - i))) {
      switch (c) {
        case 0: out += "\\0"; continue;
        case U'\t': out += "\\t"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\\': out += "\\\\"; continue;
        case U'"': out += "\\\""; continue;
        default: break;
      }
      if (unicode::is_grapheme_extend(c) || unicode::is_unprintable(c)) {
        out += "\\u{";
        char digits[8];
        int n = 0;
        auto v = static_cast<std::uint32_t>(c);
        do {
          digits[n++] = hex[v & 0xF];
          v >>= 4;
        } while (v != 0);
        while (n > 0) out.push_back(digits[--n]);
        out.push_back('}');
      } else {
        unicode::append_utf8(out, c);
      }
    }
    i = plain = j;
  }
  out.append(text.data() + plain, text.size() - plain);
  out.push_back('"');
}

std::string debug_text(std::string_view text) {
  std::string out;
  // Room for the quotes; escapes may grow it further.
  out.reserve(text.size() + 2);
  append_debug_text(out, text);
  return out;
}

}  // namespace dovrin::proto
