/*
 * Decides whether a link may be opened and, if so, hands it to the opener the caller supplies. The
 * check goes from byte length to each decoded character, then the scheme, and for a mail link the
 * names in its query. The opener runs only once that check has passed; its own error goes to the
 * log, while the caller gets a fixed text.
 */
#include "desktop/links/links.h"

#include <array>

#include "proto/percent.h"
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

// Whether every field of a mail link's query (after its "?", fields split at "&", each name before its
// "=") is one of the plain-text header fields.
bool mail_query_allowed(std::string_view address) {
  std::size_t question = address.find('?');
  if (question == std::string_view::npos) return true;
  constexpr std::array<std::string_view, 4> fields{"subject", "body", "cc", "bcc"};
  std::string_view query = address.substr(question + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view field = query.substr(0, amp);
    // The rest is split off before the field is judged, so the `continue` for an empty field, as
    // in "cc=a&&body=b", still moves on.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (field.empty()) continue;
    std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) return false;
    std::string name = proto::percent_decode_kept(field.substr(0, equals));
    bool known = false;
    // Equal sizes turn the prefix test into a whole-name match: "Subject" passes, "subjects"
    // doesn't.
    for (std::string_view allowed_name : fields)
      known = known || (name.size() == allowed_name.size() && starts_with_ignoring_case(name, allowed_name));
    if (!known) return false;
  }
  return true;
}

}  // namespace

bool allowed(std::string_view url) {
  if (url.size() > kMaxBytes) return false;
  for (char32_t c : proto::unicode::decode_utf8(url))
    if (proto::unicode::is_white_space(c) || proto::unicode::is_control(c)) return false;
  constexpr std::array<std::string_view, 3> prefixes{"https://", "http://", "mailto:"};
  for (std::string_view prefix : prefixes) {
    if (!starts_with_ignoring_case(url, prefix) || url.size() == prefix.size()) continue;
    return prefix != "mailto:" || mail_query_allowed(url.substr(prefix.size()));
  }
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
