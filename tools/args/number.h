#pragma once
// Command-line arguments of the tools: a whole argument as a number.

#include <charconv>
#include <string_view>
#include <system_error>

namespace dovrin::tools {

// Reads all of `text` as a number of type T (decimal; a float in the general format); false, with
// `out` unspecified, when the text is empty, has anything left over or is out of range.
template <typename T>
bool parse_number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace dovrin::tools
