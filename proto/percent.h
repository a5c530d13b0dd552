#pragma once
// Percent-decoding that keeps what it cannot decode, for addresses and header values the page sends.

#include <string>
#include <string_view>

namespace dovrin::proto {

// The value of a hexadecimal digit of either case, or -1.
int hex_digit_value(char c);

// `text` with every "%" followed by two hexadecimal digits (either case) replaced by the byte they give,
// scanning left to right; every other byte, a "%" without two digits behind it and "+" included, stays.
// The result is bytes, not necessarily UTF-8.
std::string percent_decode_kept(std::string_view text);

}  // namespace dovrin::proto
