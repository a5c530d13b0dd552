/*
 * Turns the raw path of an image request into a file id or an avatar name, or into none when any
 * part of it does not fit.
 */
#include "desktop/files/scheme_path.h"

#include <charconv>

#include "appcore/avatar/cache.h"

namespace dovrin::desktop::files {
namespace {

std::string_view without_leading_slashes(std::string_view path) {
  const auto first = path.find_first_not_of('/');
  // A path of slashes alone gives an empty view; substr would throw on npos.
  return first == std::string_view::npos ? std::string_view() : path.substr(first);
}

}  // namespace

std::optional<std::uint64_t> read_file_id(std::string_view path) {
  std::string_view digits = without_leading_slashes(path);
  // from_chars takes no plus sign. Only one is dropped, so "++42" fails the digit check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Digits beyond 64 bits, such as 18446744073709551616, end here with a range error.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

std::optional<AvatarName> read_avatar_path(std::string_view path) {
  auto parsed = appcore::avatar::parse_name(without_leading_slashes(path));
  if (!parsed) return std::nullopt;
  return AvatarName{parsed->first, std::move(parsed->second)};
}

}  // namespace dovrin::desktop::files
