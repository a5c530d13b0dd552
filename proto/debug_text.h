#pragma once
// Text in debug renderings: between double quotes, on one line, with every character that would be
// invisible or ambiguous escaped.
//
// Escapes, the first matching rule deciding: U+0000 as \0; tab, line feed and carriage return as \t, \n
// and \r; the backslash and the double quote with a backslash before them; a combining character
// (Grapheme_Extend) or a character that does not print (general category Cc, Cf, Cs, Co, Cn, Zl, Zp, or
// Zs other than U+0020) as \u{hex} in lower case without leading zeros. Everything else, the apostrophe
// and the space included, stands as itself. Bytes that are not valid UTF-8 render as U+FFFD.

#include <string>
#include <string_view>

namespace dovrin::proto {

// Appends `text` between double quotes with the escapes above.
void append_debug_text(std::string& out, std::string_view text);

// `text` between double quotes with the escapes above.
std::string debug_text(std::string_view text);

}  // namespace dovrin::proto
