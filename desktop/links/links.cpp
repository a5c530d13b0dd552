#include "desktop/links/links.h"

#include <array>

#include "proto/unicode.h"
#include "runtime/log.h"

namespace dovrin::desktop::links {
namespace {

constexpr std::string_view kTarget = "dovrin_desktop::links";
constexpr std::size_t kMaxBytes = 2048;

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool allowed(std::string_view url) {
  if (url.size() > kMaxBytes) return false;
  for (char32_t c : proto::unicode::decode_utf8(url))
    if (proto::unicode::is_white_space(c) || proto::unicode::is_control(c)) return false;
  constexpr std::array<std::string_view, 3> prefixes{"https://", "http://", "mailto:"};
  for (std::string_view prefix : prefixes)
    if (starts_with_ignoring_case(url, prefix) && url.size() > prefix.size()) return true;
  return false;
}

std::expected<void, std::string> open(std::string_view url, const Opener& opener) {
  if (!allowed(url)) {
    log::warn(kTarget, "refused to open a link with a scheme that isn't allowed");
    return std::unexpected(std::string("this kind of link can't be opened"));
  }
  log::info(kTarget, "opening a chat link");
  if (auto opened = opener(std::string(url)); !opened) {
    log::warn(kTarget, "opening a link failed", {{"error", opened.error()}});
    return std::unexpected(std::string("could not open the link"));
  }
  return {};
}

}  // namespace dovrin::desktop::links
