#include "appcore/invite.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "proto/text_rules.h"
#include "proto/unicode.h"
#include "proto/utf8.h"

namespace dovrin::appcore {
namespace {

using Kind = InviteError::Kind;

// The query keys in the order their decoded values are kept.
enum Key : std::size_t { Host, Port, Server, Token, Name, KeyCount };
// The enum values index this array and the decoded values alike, so both lists must keep the same
// order.
constexpr std::array<std::string_view, KeyCount> kKeys = {"host", "port", "server", "token", "name"};

InviteError not_invite() { return {Kind::NotInvite, {}}; }
InviteError missing(std::string_view key) { return {Kind::Missing, invite::field_name(key)}; }
InviteError invalid(std::string_view key) { return {Kind::Invalid, invite::field_name(key)}; }

// Only text is lowered, so word must be given in lower case.
bool equals_ignore_ascii_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; "+" stays itself. Nothing when an escape is broken or the bytes are not UTF-8.
std::optional<std::string> percent_decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // "%41" has size 3, and 0 + 2 >= 3 is false, so it decodes to 4 * 16 + 1 = 65, "A". "%4" has
    // size 2 and is refused.
    if (i + 2 >= value.size()) return std::nullopt;  // needs two more bytes
    int hi = hex_value(value[i + 1]);
    int lo = hex_value(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // The check runs on the decoded bytes, because valid ASCII escapes such as "%FF" can still
  // produce broken UTF-8.
  if (!proto::utf8::valid(out)) return std::nullopt;
  return out;
}

bool is_ipv6(const std::string& host) {
  // inet_pton stops at the first zero byte, so without this test "::1", a zero byte and further
  // text would pass as "::1".
  if (host.find('\0') != std::string::npos) return false;
  in6_addr addr{};
  return ::inet_pton(AF_INET6, host.c_str(), &addr) == 1;
}

bool valid_token(std::string_view token) {
  if (token.size() > invite::max_token_bytes) return false;
  for (char32_t c : proto::unicode::decode_utf8(token)) {
    if (proto::unicode::is_control(c) || proto::unicode::is_white_space(c)) return false;
  }
  return true;
}

// Control characters removed, white space trimmed, cut to 32 characters, trimmed at the end again.
std::string clean_display_name(std::string_view raw) {
  std::u32string kept;
  for (char32_t c : proto::unicode::decode_utf8(raw)) {
    if (!proto::unicode::is_control(c)) kept += c;
  }
  std::u32string_view name = proto::unicode::trim_white_space(kept);
  // The cut can fall just after a space inside the name, hence the second trim.
  name = proto::unicode::trim_white_space(name.substr(0, invite::max_name_chars));
  return proto::unicode::encode_utf8(name);
}

}  // namespace

std::string InviteError::text() const {
  switch (kind) {
    case Kind::NotInvite: return "it isn't a Dovrin invite";
    case Kind::TooLong: return "it is too long";
    case Kind::Missing: return "it has no " + std::string(field);
    case Kind::Invalid: return "its " + std::string(field) + " is not valid";
  }
  return {};
}

namespace invite {

// The results are views of string literals, so they stay valid after the link is gone. "server",
// like any unlisted key, gives "server name".
std::string_view field_name(std::string_view key) {
  if (key == "host") return "server address";
  if (key == "port") return "port";
  if (key == "token") return "token";
  if (key == "name") return "name";
  return "server name";
}

bool valid_host(std::string_view host) {
  // An empty host passes this function; parse refuses it beforehand.
  if (host.size() > max_host_bytes || host.starts_with('-') || host.starts_with('.')) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // Five digits give at most 99999, so the sum cannot overflow. Leading zeros are accepted:
  // "00080" is 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::expected<Invite, InviteError> parse(std::string_view link) {
  std::string_view text = proto::utf8::trim(link);
  if (text.size() > max_link_bytes) return std::unexpected(InviteError{Kind::TooLong, {}});

  std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || !equals_ignore_ascii_case(text.substr(0, sep), "dovrin")) {
    return std::unexpected(not_invite());
  }
  std::string_view rest = text.substr(sep + 3);
  std::size_t question = rest.find('?');
  if (question == std::string_view::npos) return std::unexpected(not_invite());
  std::string_view path = rest.substr(0, question);
  while (path.ends_with('/')) path.remove_suffix(1);
  if (!equals_ignore_ascii_case(path, "join")) return std::unexpected(not_invite());

  std::string_view query = rest.substr(question + 1);
  // Without a "#", find gives npos and substr keeps the whole query.
  query = query.substr(0, query.find('#'));

  std::array<std::optional<std::string>, KeyCount> values;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    std::string_view raw = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    std::size_t index = 0;
    while (index < KeyCount && kKeys[index] != key) ++index;
    if (index == KeyCount) continue;  // other keys are ignored, escapes and all
    auto decoded = percent_decode(raw);
    // A known key may appear once. Even an empty first value fills its slot, so "token=&token=a"
    // is invalid.
    if (!decoded || values[index]) return std::unexpected(invalid(key));
    values[index] = std::move(*decoded);
  }

  std::string host = values[Host].value_or("");
  if (host.empty()) return std::unexpected(missing("host"));
  // IPv6 gains brackets so that its colons stay apart from the port's: "::1" with port 443 becomes
  // "[::1]:443". A host already in brackets fails both tests.
  if (is_ipv6(host)) {
    host = "[" + host + "]";
  } else if (!valid_host(host)) {
    return std::unexpected(invalid("host"));
  }

  // This tests presence, not emptiness: a link without port is missing it, while "port=" reaches
  // parse_port and is reported as invalid.
  if (!values[Port]) return std::unexpected(missing("port"));
  auto port = parse_port(*values[Port]);
  if (!port) return std::unexpected(invalid("port"));

  std::string token = values[Token].value_or("");
  if (token.empty()) return std::unexpected(missing("token"));
  if (!valid_token(token)) return std::unexpected(invalid("token"));

  Invite result;
  result.address = host + ":" + std::to_string(*port);
  result.name = clean_display_name(values[Name].value_or(""));
  result.token = std::move(token);
  result.server_name = proto::control::clean_server_name(values[Server].value_or("")).value_or("");
  return result;
}

}  // namespace invite
}  // namespace dovrin::appcore
