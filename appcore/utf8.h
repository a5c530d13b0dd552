#pragma once
// Byte-level UTF-8 helpers that must cope with any input: validation and trimming white space.

#include <string_view>

namespace dovrin::appcore::utf8 {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid(std::string_view text);

// `text` without Unicode white space at its start and end. Works on any bytes: ill-formed sequences
// are never white space and are kept.
std::string_view trim(std::string_view text);

}  // namespace dovrin::appcore::utf8
