#pragma once
// Characters, classes and grapheme clusters for the protocol's text rules.
//
// A character is one Unicode scalar value. Texts arrive as UTF-8; a byte sequence that is not
// well-formed UTF-8 decodes as U+FFFD (one per maximal ill-formed subpart), so every function here
// is total and every text it writes is valid UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace dovrin::proto::unicode {

// The characters of `text`, in order.
std::u32string decode_utf8(std::string_view text);

// Appends the UTF-8 form of `c` (a scalar value; anything else is written as U+FFFD).
void append_utf8(std::string& out, char32_t c);

// The UTF-8 form of `chars`.
std::string encode_utf8(std::u32string_view chars);

// Unicode White_Space property (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// General category Cc: U+0000..U+001F and U+007F..U+009F.
bool is_control(char32_t c);

// `chars` without whitespace at either end.
std::u32string_view trim_white_space(std::u32string_view chars);

// Embeddings and overrides U+202A..U+202E, isolates U+2066..U+2069.
bool is_bidi_control(char32_t c);

// U+200E and U+200F.
bool is_direction_mark(char32_t c);

// Characters that show nothing: soft hyphen, fillers, variation selectors, zero-width and format
// characters, tags.
bool is_invisible(char32_t c);

// Unicode Grapheme_Extend property (combining characters).
bool is_grapheme_extend(char32_t c);

// General category of `c` is Cc, Cf, Cs, Co, Cn, Zl, Zp, or Zs other than U+0020.
bool is_unprintable(char32_t c);

// The number of extended grapheme clusters in `text`, by the extended rules of Unicode text
// segmentation including the rule that keeps Indic conjuncts together. Thread-safe: each thread
// uses a segmenter of its own.
std::size_t count_graphemes(std::string_view text);

}  // namespace dovrin::proto::unicode
