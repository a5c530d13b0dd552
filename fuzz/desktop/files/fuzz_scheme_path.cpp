// Both image-scheme path readers on any bytes, against a plain restatement of the rule: after the
// leading slashes, an optional "+" and only ASCII digits whose value fits the id's width; an avatar
// name adds "_" and 32 lower-case hexadecimal digits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/files/scheme_path.h"
#include "fuzz/proto/fuzz_check.h"

namespace {

std::string_view after_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

// The decimal digits' value when it is at most `max`.
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovrin::desktop::files;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string_view rest = after_slashes(path);

  std::string_view digits = rest;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  require(read_file_id(path) == decimal(digits, UINT64_MAX));

  const auto name = read_avatar_path(path);
  if (name) {
    require(name->key.size() == 32);
    for (char c : name->key) require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    const auto underscore = rest.find('_');
    require(underscore != std::string_view::npos);
    require(rest.substr(underscore + 1) == name->key);
    require(decimal(rest.substr(0, underscore), UINT32_MAX) == name->person);
  }
  return 0;
}
