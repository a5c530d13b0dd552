/*
 * Parses version texts and orders them. Version::parse hands the text to parse_inner, which cuts
 * off the build data, then the pre-release part, and reads three numbers from what is left.
 * is_newer parses both texts and gives them to compare, which relies on what parsing ensured,
 * above all that numeric identifiers have no leading zeros.
 */
#include "desktop/updates/version.h"

#include "runtime/try.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace dovrin::desktop::updates {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A number without a leading zero ("0" itself is fine) that fits 64 bits.
std::expected<std::uint64_t, std::string> number(std::string_view s, std::string_view what) {
  if (!all_digits(s)) return std::unexpected(fmt::format("{} is not a number", what));
  if (s.size() > 1 && s[0] == '0') return std::unexpected(fmt::format("{} has a leading zero", what));
  std::uint64_t value = 0;
  // from_chars reports overflow through ec: 18446744073709551615 is read, 18446744073709551616 is
  // refused as too large.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::unexpected(fmt::format("{} is too large", what));
  return value;
}

// Keeps empty parts, so "1..2" gives three and an empty text gives one; parse_inner turns these
// into errors. The parts are views into `s` and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::expected<Version, std::string> parse_inner(std::string_view text) {
  Version v;
  std::string_view core = text;
  // Build data is cut off first because it may itself hold a '-': in 1.2.3+a-b the dash belongs to
  // the build. A second '+' stays in the build text and fails the character test.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    std::string_view build = core.substr(plus + 1);
    core = core.substr(0, plus);
    for (std::string_view id : split(build, '.')) {
      if (id.empty()) return std::unexpected("empty build identifier");
      if (!identifier_chars(id)) return std::unexpected("bad character in build data");
    }
    v.build = std::string(build);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    std::string_view pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    for (std::string_view id : split(pre, '.')) {
      if (id.empty()) return std::unexpected("empty pre-release identifier");
      if (!identifier_chars(id)) return std::unexpected("bad character in pre-release");
      if (all_digits(id) && id.size() > 1 && id[0] == '0') {
        return std::unexpected("pre-release number has a leading zero");
      }
      v.pre_release.emplace_back(id);
    }
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::unexpected("expected MAJOR.MINOR.PATCH");
  auto major = TRY(number(parts[0], "major"));
  auto minor = TRY(number(parts[1], "minor"));
  auto patch = TRY(number(parts[2], "patch"));
  v.major = major;
  v.minor = minor;
  v.patch = patch;
  return v;
}

// Length decides 9 against 10, where a plain text comparison would put 10 first. Alphanumeric
// identifiers compare by their ASCII bytes, so RC sorts before rc.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) {
    // Without leading zeros, a longer number is larger; this also covers numbers beyond 64 bits.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::expected<Version, std::string> Version::parse(std::string_view text) {
  auto v = parse_inner(text);
  if (!v) return std::unexpected(fmt::format("invalid version \"{}\": {}", text, v.error()));
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // An empty list marks a release, so 1.0.0 is above 1.0.0-rc.1; the length rule at the end alone
  // would reverse that.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // The shared identifiers are equal here, so the longer list is higher: rc.1 is above rc.
  return a.pre_release.size() <=> b.pre_release.size();
}

// Equal precedence gives false. The candidate is parsed first, so its error is the one returned
// when both texts are bad.
std::expected<bool, std::string> is_newer(std::string_view candidate, std::string_view current) {
  auto a = TRY(Version::parse(candidate));
  auto b = TRY(Version::parse(current));
  return compare(a, b) == std::strong_ordering::greater;
}

}  // namespace dovrin::desktop::updates
