#pragma once
// Release versions: MAJOR.MINOR.PATCH with an optional pre-release ("-rc.1") and build ("+abc") part,
// compared by precedence (build data ignored; a pre-release sorts before its release; numeric
// identifiers compare as numbers and before alphanumeric ones).

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/identity.h"

namespace dovrin::desktop::updates {

// The version this program was built as.
inline constexpr std::string_view kRunningVersion = identity::kVersion;

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers after '-'
  std::string build;                     // after '+', without it

  // Reads a whole version text. No leading 'v', no whitespace, no leading zeros in numbers (pre-release
  // numbers included), no empty identifiers; identifiers are ASCII letters, digits and '-'. Fails with
  // "invalid version \"{text}\": {why}".
  static std::expected<Version, std::string> parse(std::string_view text);
};

// Precedence order; two versions that differ only in build data are equivalent.
std::strong_ordering compare(const Version& a, const Version& b);

// Whether `candidate` is newer than `current` (both texts). Fails with the parse error of either.
std::expected<bool, std::string> is_newer(std::string_view candidate, std::string_view current);

}  // namespace dovrin::desktop::updates
