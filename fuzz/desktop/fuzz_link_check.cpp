// The link check on any bytes: an allowed link is short enough, carries no whitespace or control
// character and starts with an allowed scheme followed by more.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/links/links.h"
#include "fuzz/proto/fuzz_check.h"
#include "proto/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  if (!dovrin::desktop::links::allowed(url)) return 0;
  require(size <= 2048);
  std::string lower(url.substr(0, 8));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  require((lower.starts_with("https://") && size > 8) || (lower.starts_with("http://") && size > 7) ||
          (lower.starts_with("mailto:") && size > 7));
  for (char32_t c : dovrin::proto::unicode::decode_utf8(url))
    require(!dovrin::proto::unicode::is_white_space(c) && !dovrin::proto::unicode::is_control(c));
  return 0;
}
